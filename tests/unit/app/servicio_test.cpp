// The agent as a service: its definition, the reporting-mode text, the service program's log
// lines (links against the development server in this process), and the start, stop and
// restart commands on the in-memory service manager.
#include "app/servicio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include "base/ajustes_compilacion.h"
#include "equipo_con_agente.h"
#include "fakes/aleatorio_fijo.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"
#include "support/pares.h"

namespace app {
namespace {

using Lineas = std::vector<std::string>;

// Runs the service program on its own threads against a development server in the same process,
// and checks what it leaves in agent.log, in the event log and on the server. A test stores a
// configuration, builds a ProgramaAgente on the fixture's platform, starts it, polls until the
// expected effect shows, and stops it through Parar before it reads the final log. The
// configuration has to be in place before the start. The fakes outlive each program, so a second
// run in the same test adds to the log and events of the first. The remaining tests need no
// running program: they check fixed values, or calls to the service manager.
TEST(ServicioTest, TheDefinitionIsTheSameInEveryUse) {
  const plataforma::DefinicionServicio def =
      NuevoServicio("C:\\Program Files\\Corvialtex\\Agent\\corvialtex-agent.exe");
  EXPECT_EQ(def.nombre, "CorvialtexAgent");
  EXPECT_EQ(def.nombreVisible, "Corvialtex - Agente de monitoreo");
  EXPECT_EQ(def.descripcion,
            "Reporta el estado técnico del equipo (discos, batería, memoria, antivirus) a su servicio técnico. No lee "
            "archivos personales.");
  EXPECT_EQ(def.ejecutable, "C:\\Program Files\\Corvialtex\\Agent\\corvialtex-agent.exe");
  EXPECT_EQ(def.argumentos, Lineas{"service"});
  EXPECT_TRUE(def.inicioAutomatico);
  EXPECT_TRUE(def.inicioRetrasado);
  EXPECT_TRUE(def.reiniciarAlFallar);
  EXPECT_EQ(def.esperaReinicio, std::chrono::seconds(60));
}

// The interval counts only for a continuous link: 900 s without it is still "a pedido". Zero
// seconds reads as 15 minutes, and a part of a minute is dropped: 90 s gives 1 min and 3599 s
// gives 59.
TEST(ServicioTest, TheModeOfALink) {
  const struct {
    bool continuo;
    std::int64_t segundos;
    std::string modo;
  } casos[] = {{false, 900, "a pedido"},
               {true, 0, "continuo, cada 15 min"},
               {true, 900, "continuo, cada 15 min"},
               {true, 90, "continuo, cada 1 min"},
               {true, 3599, "continuo, cada 59 min"}};
  for (const auto& c : casos) {
    config::Vinculo v;
    v.Continuo = c.continuo;
    v.IntervaloSegundos = c.segundos;
    EXPECT_EQ(Modo(v), c.modo) << c.segundos;
  }
}

// The process, its platform all fakes but HTTP, which reaches the development server.
class ProgramaTest : public ::testing::Test, protected pruebas::EquipoConAgente {
 protected:
  ProgramaTest() {
    // An error converts to true when it holds a failure, so EXPECT_FALSE asks for success. It is
    // EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    EXPECT_FALSE(servidor.Iniciar());
    // The system clock makes the dates in agent.log differ from run to run, which is why Log()
    // cuts them.
    p.reloj = std::make_shared<base::RelojSistema>();
    p.aleatorio = std::make_shared<fakes::AleatorioFijo>();
  }
  // Gives the lines of agent.log without date and time. The pattern takes two words and exactly
  // one space after each, so the indentation of a link's line survives: the text after the time in
  // "  Taller (a pedido)" keeps its two leading spaces.
  Lineas Log() {
    Lineas r;
    std::istringstream texto(archivos.Contenido("/datos/Corvialtex/Agent/agent.log"));
    for (std::string l; std::getline(texto, l);) r.push_back(std::regex_replace(l, std::regex(R"(^\S+ \S+ )"), ""));
    return r;
  }
  // Stops the program and waits until every task it started has ended, as the process would
  // not (it ends with them parked), so that nothing outlives the fakes.
  static void Parar(ProgramaAgente& programa) {
    // A failed ASSERT leaves only this function; the test that called it goes on.
    ASSERT_FALSE(programa.Detener());
    // Detener can return while tasks are still alive, so their count is polled, 3000 times 10 ms
    // or about 30 s at most.
    for (int i = 0; i < 3000 && programa.TareasVivas() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(programa.TareasVivas(), 0);
  }
  void Guardar(const config::Config& cfg) { ASSERT_FALSE(config::Almacen(entorno, archivos, cerrojos).Guardar(cfg)); }
  // Builds a link and registers the same ID and token with the server, so the two sides agree. The
  // caller still has to put it into a configuration and save that. The interval keeps its default.
  config::Vinculo Vinculo(std::string empresa, bool continuo) {
    config::Vinculo v;
    v.Servidor = servidor.Url();
    v.AgenteID = pruebas::Unico("ag");
    // The event test searches for this "tok-" prefix to prove that no token leaks; changing it
    // here alone would leave that check looking for nothing.
    v.Token = "tok-" + v.AgenteID;
    v.Empresa = std::move(empresa);
    v.Continuo = continuo;
    servidor.AgregarAgente({v.AgenteID, v.Token, v.Empresa});
    return v;
  }

  // Declared before the server because members are built in order and the server's settings use
  // this path; in the reverse order of destruction, the server goes first.
  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "reportes", std::chrono::milliseconds(200)}};
};

// The data directory stays after its configuration is gone (a damaged one, for instance);
// without it, there is nowhere to say anything.
TEST_F(ProgramaTest, WithoutConfigurationTheServiceStaysUpAndSaysWhy) {
  archivos.PonerDirectorio("/datos/Corvialtex/Agent");
  ProgramaAgente programa(p);
  // The start succeeds even without a configuration; the reason goes to the log instead of the
  // caller.
  ASSERT_FALSE(programa.Iniciar());
  Parar(programa);
  // The whole log is this one line: a run that had no links to serve does not add "agente
  // detenido", though its stop is still written as an event.
  EXPECT_EQ(Log(), Lineas{"no arranca: " + config::ErrNoVinculado.Mensaje()});
}

// The last link gone, an agent-installed RustDesk still goes at the next start (here one an
// earlier version installed: its msiexec log, and the version this agent installs).
TEST_F(ProgramaTest, WithNoLinkLeftTheAgentsRustDeskIsStillRemoved) {
  const std::filesystem::path exe = "/pf/RustDesk/rustdesk.exe";
  archivos.PonerArchivo(exe, "MZ");
  servicios.Crear(remoto::kServicioRustDesk);
  const std::string paquete = std::string(remoto::kClaveDesinstalar) + "\\{5E5C1A3B-0000-4000-8000-000000000001}";
  registro.Poner(paquete, "DisplayName", "RustDesk");
  registro.Poner(paquete, "DisplayVersion", std::string(base::ajustes::kVersionRustDesk));
  const std::filesystem::path marca = remoto::RustDesk::RutaLogInstalacion("/datos/Corvialtex/Agent");
  archivos.PonerArchivo(marca, "msiexec");
  // Plays the uninstaller: msiexec deletes the executable and any other process just succeeds. It
  // holds references to locals of this test, so the program's tasks must have ended before the
  // test returns.
  procesos.responder = [&](const plataforma::PedidoProceso& pedido) -> base::Resultado<plataforma::ResultadoProceso> {
    if (pedido.ejecutable.ends_with("msiexec.exe")) (void)archivos.Borrar(exe);
    return {{}, {}};
  };
  config::Config cfg;
  cfg.RustDeskPropio = true;
  cfg.listaNula = false;
  Guardar(cfg);
  ProgramaAgente programa(p);
  ASSERT_FALSE(programa.Iniciar());
  // The removal ends by taking the agent's mark away; a stop before then would cut it short.
  for (int i = 0; i < 3000 && archivos.TipoDe(marca) != plataforma::TipoEntrada::NoExiste; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Parar(programa);
  EXPECT_EQ(archivos.TipoDe(exe), plataforma::TipoEntrada::NoExiste);
  for (int i = 0; i < 3000 && Log().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Log(), (Lineas{"no arranca: " + config::ErrNoVinculado.Mensaje(),
                           "soporte remoto: nadie lo tiene autorizado, se desinstala RustDesk"}));
}

TEST_F(ProgramaTest, TheLinksAreListedAtStartAndTheStopIsTheLastLine) {
  config::Config cfg;
  cfg.Vinculos = {Vinculo("Taller", false), Vinculo("", true)};
  Guardar(cfg);
  ProgramaAgente programa(p);
  ASSERT_FALSE(programa.Iniciar());
  // Two requests at the server show that the run is past its start, so the stop does not cut it
  // short.
  for (int i = 0; i < 3000 && servidor.Recibidos().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Parar(programa);
  const Lineas log = Log();
  // Three lines at the start and one at the stop. What comes between them is left open, so only
  // the two ends are compared.
  ASSERT_GE(log.size(), 4U);
  EXPECT_EQ(Lineas(log.begin(), log.begin() + 3),
            (Lineas{"agente 0.7.0 iniciado: 2 vínculo(s)", "  Taller (a pedido)",
                    "  servicio técnico " + cfg.Vinculos[1].AgenteID + " (continuo, cada 15 min)"}));
  EXPECT_EQ(log.back(), "agente detenido");
}

// What administrators find in the Application log for each way the service's run goes, beside
// agent.log: its start with its links, a link revoked, an error that stops it, and every stop.
// Never a token, whatever the configuration holds.
TEST_F(ProgramaTest, TheServiceWritesItsStartStopRevocationsAndFailuresAsEvents) {
  using Evento = fakes::VisorEventosFalso::Evento;
  using plataforma::TipoEvento;
  const std::string config = "/datos/Corvialtex/Agent/config.json";
  // The text ends inside the token's string, so it is not valid JSON and a parser that quoted its
  // input could reveal the token.
  const std::string cortado =
      R"({"vinculos": [{"servidor": "https://s/api", "agenteId": "9", "token": "tok-secreto-cortado)";
  archivos.PonerDirectorio("/datos/Corvialtex/Agent");
  archivos.PonerArchivo(config, cortado);
  // Loads the damaged file once to learn the exact message, which the second case expects in its
  // event. The file is then deleted so that the first case starts without one.
  const base::Error danado = config::Almacen(entorno, archivos, cerrojos).Cargar().error;
  ASSERT_TRUE(danado);
  (void)archivos.Borrar(config);
  config::Config dos;
  dos.Vinculos = {Vinculo("Taller", false), Vinculo("Otro taller", false)};
  const std::string detenido = "Agente detenido.";

  // Each case lists its events complete and in order, with the stop last; the wait below relies on
  // that position.
  const struct {
    const char* caso;
    std::function<void()> preparar;  // before the start
    std::function<void()> durante;   // once it runs
    std::vector<Evento> eventos;
  } casos[] = {
      {"sin configuración",
       [] {},
       [] {},
       {{"CorvialtexAgent", TipoEvento::Error, 4,
         "El agente no arranca: el agente no está vinculado: corre `corvialtex-agent enroll`"},
        {"CorvialtexAgent", TipoEvento::Informacion, 2, detenido}}},
      {"configuración cortada en un token",
       [&] { archivos.PonerArchivo(config, cortado); },
       [] {},
       {{"CorvialtexAgent", TipoEvento::Error, 4, "El agente no arranca: " + danado.Mensaje()},
        {"CorvialtexAgent", TipoEvento::Informacion, 2, detenido}}},
      {"dos vínculos, uno revocado",
       [&] { Guardar(dos); },
       [&] { servidor.Revocar(dos.Vinculos[1].Token); },
       {{"CorvialtexAgent", TipoEvento::Informacion, 1, "Agente 0.7.0 iniciado con 2 vínculo(s)."},
        {"CorvialtexAgent", TipoEvento::Advertencia, 3,
         "Vínculo revocado desde Corvialtex: Otro taller deja de recibir los datos de este equipo."},
        {"CorvialtexAgent", TipoEvento::Informacion, 2, detenido}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // The fake event log keeps the events of earlier cases, so this count marks where the new ones
    // begin.
    const std::size_t antes = eventos.Eventos().size();
    c.preparar();
    ProgramaAgente programa(p);
    ASSERT_FALSE(programa.Iniciar());
    c.durante();
    // Everything but the stop is written while it runs.
    for (int i = 0; i < 3000 && eventos.Eventos().size() < antes + c.eventos.size() - 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Parar(programa);
    const std::vector<Evento> todos = eventos.Eventos();
    const std::vector<Evento> escritos(todos.begin() + static_cast<std::ptrdiff_t>(antes), todos.end());
    // Equality of the whole list also catches an event too many or one out of order.
    EXPECT_EQ(escritos, c.eventos);
    for (const Evento& e : escritos) {
      for (const std::string secreto : {"tok-", "secreto"})
        EXPECT_EQ(e.texto.find(secreto), std::string::npos) << e.texto;
    }
    (void)archivos.Borrar(config);
  }
  // The log now holds all three runs. No line may start with "visor", the opening of the notice
  // for a failed event write, because every write here succeeded.
  const Lineas log = Log();
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("visor"); }));
}

// An event log that takes nothing never stops the service nor fills agent.log: said once.
TEST_F(ProgramaTest, AnEventLogThatFailsIsSaidOnceAndTheServiceRunsAsEver) {
  eventos.Fallar(base::NewError("RPC_S_SERVER_UNAVAILABLE"));
  config::Config cfg;
  cfg.Vinculos = {Vinculo("Taller", false)};
  Guardar(cfg);
  for (int vez = 0; vez < 2; ++vez) {
    // Counted before the start because the server keeps the requests of the first run; the second
    // has to add its own.
    const std::size_t recibidos = servidor.Recibidos().size();
    ProgramaAgente programa(p);
    ASSERT_FALSE(programa.Iniciar());
    for (int i = 0; i < 3000 && servidor.Recibidos().size() == recibidos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Parar(programa);
    EXPECT_GT(servidor.Recibidos().size(), recibidos) << "it polled its server";
  }
  // Attempts go on after the first failure: two runs with a start and a stop each make four. Only
  // the notice in agent.log is held back.
  EXPECT_EQ(eventos.Intentos(), 4) << "a start and a stop, twice";
  const Lineas log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "agente detenido");
  // Both runs write to the same agent.log, so one notice per run makes two. One would mean that
  // the silence outlasted its run, four that each failure was noted.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l ==
                                   "visor de eventos: no se pudo escribir: RPC_S_SERVER_UNAVAILABLE (los fallos "
                                   "siguientes no se anotan)";
                          }),
            2)
      << "once in each run of the service";
}

TEST_F(ProgramaTest, StartStopAndRestartAskTheServiceManager) {
  const plataforma::DefinicionServicio def = NuevoServicio("/pf/Corvialtex/Agent/corvialtex-agent.exe");
  consola.administrador = false;
  EXPECT_TRUE(ControlarServicio(p, "start"));
  EXPECT_TRUE(adm.Llamadas().empty()) << "refused before anything is touched";

  consola.administrador = true;
  // With rights but no such service registered, the manager's failure comes back behind a fixed
  // prefix with the visible name.
  const base::Error sinServicio = ControlarServicio(p, "start");
  ASSERT_TRUE(sinServicio);
  EXPECT_TRUE(sinServicio.Mensaje().starts_with("Failed to start Corvialtex - Agente de monitoreo: "))
      << sinServicio.Mensaje();
  // Reading the calls also empties the list, so the failed start above does not show up in the
  // comparison below.
  adm.Llamadas();

  adm.Poner(def, plataforma::EstadoServicio::Detenido);
  EXPECT_FALSE(ControlarServicio(p, "start"));
  EXPECT_FALSE(ControlarServicio(p, "restart"));
  EXPECT_FALSE(ControlarServicio(p, "stop"));
  // One call for the start, two for the restart (stop, then start) and one for the stop.
  EXPECT_EQ(adm.Llamadas(), (Lineas{"Iniciar CorvialtexAgent", "Detener CorvialtexAgent", "Iniciar CorvialtexAgent",
                                    "Detener CorvialtexAgent"}));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, plataforma::EstadoServicio::Detenido);
}

}  // namespace
}  // namespace app
