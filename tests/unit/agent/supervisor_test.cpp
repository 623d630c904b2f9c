// The link supervisor: links run against the development server in this process over curl,
// their files on fakes, RustDesk's operations on the fakes of RustDesk's platform (msiexec
// removes what it is told to).
#include "agent/supervisor.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/ruta.h"
#include "fakes/aleatorio_fijo.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"
#include "support/hasta.h"
#include "support/pares.h"
#include "support/plataforma_remota_falsa.h"

namespace agent {
namespace {

using Lineas = std::vector<std::string>;

constexpr const char* kCodigoProducto = "{5E5C1A3B-0000-4000-8000-000000000001}";
constexpr const char* kDesvinculado = "desvinculado desde Corvialtex: este servicio técnico deja de recibir datos";
constexpr const char* kSeDesinstala = "soporte remoto: nadie lo tiene autorizado, se desinstala RustDesk";

// Waits for what the supervisor's threads do in real time; the guard keeps a fault from
// hanging the binary.
bool Hasta(const std::function<bool()>& hecho) { return pruebas::Hasta(hecho, std::chrono::seconds(30)); }

class SupervisorTest : public ::testing::Test, protected pruebas::EquipoFalso {
 protected:
  SupervisorTest() {
    EXPECT_FALSE(servidor.Iniciar());
    // msiexec removes RustDesk; when told to fail, it fails, and so does RustDesk's own removal.
    procesos.responder = [this](const plataforma::PedidoProceso& p) -> base::Resultado<plataforma::ResultadoProceso> {
      if (p.ejecutable.ends_with("msiexec.exe") && p.argumentos.at(0) == "/x") {
        if (desinstalarFalla) return {{1603, false, "", ""}, {}};
        (void)archivos.Borrar(Exe());
        servicios.Borrar(remoto::kServicioRustDesk);
        (void)registro.BorrarArbol(std::string(remoto::kClaveDesinstalar) + "\\" + kCodigoProducto);
      }
      if (p.argumentos == std::vector<std::string>{"--uninstall"} && desinstalarFalla) return {{1, false, "", ""}, {}};
      return {{}, {}};
    };
  }
  ~SupervisorTest() override {
    parar.request_stop();
    if (corrida.joinable()) corrida.join();
    EXPECT_TRUE(Hasta([this] { return sup.tareas->Vivas() == 0; })) << "the controller or the removal still runs";
  }

  std::filesystem::path Exe() { return rd->RutaExe(); }
  std::filesystem::path Dir() { return almacen.Dir(); }
  void InstalarRustDesk(bool conLog) {
    archivos.PonerArchivo(Exe(), "MZ");
    servicios.Crear(remoto::kServicioRustDesk);
    registro.Poner(std::string(remoto::kClaveDesinstalar) + "\\" + kCodigoProducto, "DisplayName", "RustDesk");
    registro.Poner(std::string(remoto::kClaveDesinstalar) + "\\" + kCodigoProducto, "DisplayVersion",
                   std::string(base::ajustes::kVersionRustDesk));
    if (conLog) archivos.PonerArchivo(remoto::RustDesk::RutaLogInstalacion(Dir()), "registro de msiexec");
  }
  // A link the server knows.
  config::Vinculo Vinculo(const std::string& empresa, std::optional<bool> soporte = std::nullopt) {
    config::Vinculo v;
    v.Servidor = servidor.Url();
    v.AgenteID = pruebas::Unico("ag");
    v.Token = "tok-" + v.AgenteID;
    v.Empresa = empresa;
    v.SoporteRemoto = soporte;
    servidor.AgregarAgente({v.AgenteID, v.Token, empresa});
    cfg.Vinculos.push_back(v);
    return v;
  }
  // A fresh start for the next case of a table: no RustDesk, no saved configuration, nothing
  // logged, a new stop.
  void NuevoCaso() {
    (void)archivos.Borrar(Exe());
    (void)archivos.Borrar(remoto::RustDesk::RutaLogInstalacion(Dir()));
    (void)archivos.Borrar(remoto::RustDesk::RutaMarcaPropia(Dir()));
    (void)archivos.Borrar(almacen.Ruta());
    cfg = config::Config();
    parar = std::stop_source();
    sup.tareas = NuevasTareas();
    const std::lock_guard lock(mu);
    lineas.clear();
  }
  // The configuration as the service starts with it: saved, then loaded.
  // A group per case: the one before was stopped with its case.
  std::shared_ptr<base::GrupoTareas> NuevasTareas() {
    return std::make_shared<base::GrupoTareas>(std::make_shared<base::RelojSistema>(), parar.get_token());
  }
  void Correr() {
    ASSERT_FALSE(almacen.Guardar(cfg));
    compartida = std::make_shared<config::ConfigCompartida>(almacen, cfg);
    corrida = std::jthread([this] { EXPECT_FALSE(CorrerTodos(parar.get_token(), sup, compartida, "0.7.0", log)); });
  }
  // The process's configuration while it runs or after.
  config::Config EnMemoria() { return compartida->Copia(); }
  void CorrerHastaElFin() {
    Correr();
    corrida.join();
  }
  // The configuration as saved.
  std::optional<config::Config> Guardada() {
    if (archivos.TipoDe(almacen.Ruta()) != plataforma::TipoEntrada::Archivo) return std::nullopt;
    return almacen.Cargar().valor;
  }
  // What was logged, each line without its date.
  Lineas Dicho() {
    const std::lock_guard lock(mu);
    Lineas r;
    for (const std::string& l : lineas) {
      r.push_back(std::regex_replace(l, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d |\n$)"), ""));
    }
    return r;
  }
  bool Dijo(const std::string& linea) {
    const Lineas d = Dicho();
    return std::find(d.begin(), d.end(), linea) != d.end();
  }

  bool desinstalarFalla = false;
  std::stop_source parar;  // before the tasks' group, which follows it
  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "reportes", std::chrono::milliseconds(200)}};
  config::Almacen almacen{entorno, archivos, cerrojos};
  std::shared_ptr<remoto::RustDesk> rd = std::make_shared<remoto::RustDesk>(Plataforma());
  config::Config cfg;
  std::shared_ptr<config::ConfigCompartida> compartida;
  Supervision sup{{almacen, pruebas::NuevoHttp(),
                   [](std::string_view, std::stop_token) {
                     collector::Reporte r;
                     r.Equipo.Hostname = "PC-TALLER";
                     return r;
                   },
                   std::make_shared<base::RelojSistema>(), std::make_shared<fakes::AleatorioFijo>()},
                  rd,
                  NuevasTareas()};
  std::mutex mu;
  Lineas lineas;
  base::Log log{std::make_shared<base::DestinoLog>([this](std::string_view l) {
                  const std::lock_guard lock(mu);
                  lineas.emplace_back(l);
                }),
                std::make_shared<base::RelojSistema>()};
  std::jthread corrida;
};

// Whether the RustDesk found at start is the agent's: only with its installation log and
// RustDesk itself, whatever the configuration said (a RustDesk found gone is no longer the
// agent's, so that one the customer installs later is never claimed). A consenting link keeps
// it from being removed at once; the run is stopped from the start.
TEST_F(SupervisorTest, ARustDeskIsTheAgentsOnlyWithItsInstallationLog) {
  const struct {
    bool instalado, conLog, antes, propio;
  } casos[] = {{true, true, false, true},
               {true, false, false, false},
               {false, true, false, false},
               {false, false, true, false},
               {true, false, true, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << "instalado " << c.instalado << ", log " << c.conLog << ", antes " << c.antes);
    NuevoCaso();
    if (c.instalado) InstalarRustDesk(c.conLog);
    if (!c.instalado && c.conLog) archivos.PonerArchivo(remoto::RustDesk::RutaLogInstalacion(Dir()), "registro");
    cfg.RustDeskPropio = c.antes;
    Vinculo("Taller", true);
    parar.request_stop();
    CorrerHastaElFin();
    ASSERT_TRUE(Hasta([this] { return sup.tareas->Vivas() == 0; }));
    EXPECT_EQ(EnMemoria().RustDeskPropio, c.propio);
    EXPECT_EQ(Guardada()->RustDeskPropio, c.propio) << "saved when it changed";
  }
}

// At start, with nobody consenting: the agent's own RustDesk is removed (or, failing that,
// stays the agent's for the next start); a RustDesk that is not the agent's is never touched.
TEST_F(SupervisorTest, AtStartTheAgentsRustDeskGoesWhenNobodyConsents) {
  const struct {
    bool propio;
    bool conLog;  // the mark of the agent's installation
    std::optional<bool> consiente;
    bool falla;
    Lineas dicho;
    bool queda, propioDespues;
  } casos[] = {
      {true, true, std::nullopt, false, {kSeDesinstala}, false, false},
      {true,
       true,
       false,
       true,
       {kSeDesinstala, "soporte remoto: no se pudo desinstalar: rustdesk.exe terminó con el código 1"},
       true,
       true},
      {true, true, true, false, {}, true, true},
      {false, false, false, false, {}, true, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << "propio " << c.propio << ", falla " << c.falla);
    NuevoCaso();
    InstalarRustDesk(c.conLog);
    desinstalarFalla = c.falla;
    cfg.RustDeskPropio = c.propio;
    if (c.consiente) Vinculo("Taller", *c.consiente);
    parar.request_stop();
    CorrerHastaElFin();
    ASSERT_TRUE(Hasta([this] { return sup.tareas->Vivas() == 0; }));
    Lineas dicho;
    for (const std::string& l : Dicho()) {
      if (l.starts_with("soporte remoto: nadie") || l.starts_with("soporte remoto: no se pudo")) dicho.push_back(l);
    }
    EXPECT_EQ(dicho, c.dicho);
    EXPECT_EQ(rd->Instalado(), c.queda);
    EXPECT_EQ(EnMemoria().RustDeskPropio, c.propioDespues);
  }
}

// Two links, one revoked: it goes from the saved configuration with its queue, its line is
// in the log under its own name, and the other keeps working.
TEST_F(SupervisorTest, ARevokedLinkGoesWithItsQueueAndTheOtherRunsOn) {
  const auto norte = Vinculo("Taller Norte");
  const auto sur = Vinculo("Taller Sur");
  archivos.PonerArchivo(almacen.DirCola(norte) / "20260101T000000.000000000Z.json", "{}");
  servidor.Revocar(norte.Token);
  Correr();
  ASSERT_TRUE(Hasta([&] { return Guardada() && Guardada()->Vinculos.size() == 1; }));
  EXPECT_EQ(Guardada()->Vinculos[0].AgenteID, sur.AgenteID);
  // The queue goes right after the save.
  EXPECT_TRUE(Hasta([&] { return archivos.TipoDe(almacen.DirCola(norte)) == plataforma::TipoEntrada::NoExiste; }));
  EXPECT_TRUE(Dijo(std::string("[Taller Norte] ") + kDesvinculado)) << testing::PrintToString(Dicho());

  servidor.EncolarPedido(sur.Token, R"({"reportar": true, "continuo": false})");
  EXPECT_TRUE(Hasta([&] { return servidor.Reportes(sur.AgenteID).size() == 1; }));
  EXPECT_TRUE(corrida.joinable());
}

// The last consenting link revoked, RustDesk the agent's: it is removed right after the link.
TEST_F(SupervisorTest, TheLastConsentingLinkRevokedTakesTheAgentsRustDeskAlong) {
  InstalarRustDesk(true);
  cfg.RustDeskPropio = true;
  const auto norte = Vinculo("Taller Norte", true);
  Vinculo("Taller Sur", false);
  servidor.Revocar(norte.Token);
  Correr();
  ASSERT_TRUE(Hasta([&] { return !rd->Instalado(); }));
  EXPECT_TRUE(Hasta([&] { return Guardada() && !Guardada()->RustDeskPropio && Guardada()->Vinculos.size() == 1; }));
  EXPECT_TRUE(Dijo(kSeDesinstala));
}

// Every link revoked: the supervisor returns by itself, the stop never asked for.
TEST_F(SupervisorTest, WhenEveryLinkIsRevokedItReturnsByItself) {
  for (const char* empresa : {"Uno", "Dos"}) servidor.Revocar(Vinculo(empresa).Token);
  CorrerHastaElFin();
  EXPECT_FALSE(parar.stop_requested());
  EXPECT_TRUE(EnMemoria().Vinculos.empty());
  ASSERT_TRUE(Guardada());
  EXPECT_TRUE(Guardada()->Vinculos.empty());
}

// A stop with three links running: it returns once all three have, and no link goes.
TEST_F(SupervisorTest, AStopEndsEveryLinkAndRemovesNone) {
  for (const char* empresa : {"Uno", "Dos", "Tres"}) Vinculo(empresa);
  Correr();
  ASSERT_TRUE(Hasta([&] {
    int pedidos = 0;
    for (const auto& r : servidor.Recibidos()) pedidos += r.ruta.ends_with("/agentes/pedido") ? 1 : 0;
    return pedidos >= 3;
  }));
  parar.request_stop();
  corrida.join();
  EXPECT_EQ(EnMemoria().Vinculos.size(), 3U);
  // A server's answer may have been saved meanwhile; never without a link.
  if (Guardada()) EXPECT_EQ(Guardada()->Vinculos.size(), 3U);
}

// A stop while a link's report upload is held by the server and remote support waits in
// RustDesk's operations (a pause between ID reads on a clock that never moves, or a child
// that hangs): everything ends on the stop, well inside the deadline, and nothing is named
// as left running.
TEST_F(SupervisorTest, AStopEndsAHeldUploadAndRustDesksWaitsWithinTheDeadline) {
  struct Caso {
    const char* que;
    std::function<base::Resultado<plataforma::ResultadoProceso>(const plataforma::PedidoProceso&)> getId;
  };
  auto quieto = std::make_shared<fakes::RelojFalso>();  // RustDesk's pauses last until the stop
  const Caso casos[] = {
      {"a pause between ID reads",
       [](const plataforma::PedidoProceso&) -> base::Resultado<plataforma::ResultadoProceso> {
         return {{0, false, "sin ID todavía", ""}, {}};
       }},
      {"a child that hangs",
       [quieto](const plataforma::PedidoProceso& p) -> base::Resultado<plataforma::ResultadoProceso> {
         (void)quieto->Esperar(p.detener, base::kSinLimite, nullptr);
         return {{0, false, "123456789", ""}, {}};
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    NuevoCaso();
    InstalarRustDesk(true);
    cfg.RustDeskPropio = true;
    procesos.responder = [&c](const plataforma::PedidoProceso& p) -> base::Resultado<plataforma::ResultadoProceso> {
      if (p.argumentos == std::vector<std::string>{"--get-id"}) return c.getId(p);
      return {{}, {}};
    };
    remoto::PlataformaRemota plataforma = Plataforma();
    plataforma.reloj = quieto;
    plataforma.detener = sup.tareas->Token();
    sup.rustdesk = std::make_shared<remoto::RustDesk>(plataforma);
    const auto sur = Vinculo("Taller Sur");
    const auto norte = Vinculo("Taller Norte", true);
    servidor.Forzar("reporte", {200, "{}", std::chrono::minutes(10), 1});
    servidor.EncolarPedido(sur.Token, R"({"reportar": true})");
    servidor.EncolarPedido(norte.Token,
                           R"({"soporteRemoto": {"host": "rd.example", "key": "clave", "restanteSegundos": 600}})");
    Correr();
    ASSERT_TRUE(Hasta([&] {
      for (const auto& r : servidor.Recibidos()) {
        if (r.ruta.ends_with("/agentes/reporte")) return true;
      }
      return false;
    })) << "the upload is held";
    ASSERT_TRUE(quieto->EsperarParados(1)) << "remote support waits in RustDesk's operations";

    parar.request_stop();
    corrida.join();
    EXPECT_EQ(sup.tareas->Vivas(), 0);
    // Nothing left running, and a stop is no failure of remote support.
    for (const std::string& l : Dicho()) {
      EXPECT_FALSE(l.starts_with("al detenerse") || l.starts_with("soporte remoto: no se pudo")) << l;
    }
    servidor.Liberar("reporte");
  }
}

}  // namespace
}  // namespace agent
