// Self-installation, update and removal on fakes: the files, the service manager, RustDesk's
// platform and the clock (which moves by itself at each pause).
#include "app/instalacion.h"

#include <gtest/gtest.h>

#include "app/servicio.h"
#include "base/ruta.h"
#include "equipo_con_agente.h"

namespace app {
namespace {

using Lineas = std::vector<std::string>;
using plataforma::EstadoServicio;

constexpr const char* kBom = "\xEF\xBB\xBF";
const std::string kSinAdmin =
    "este comando necesita una consola de administrador (clic derecho → Ejecutar como administrador)";

TEST(MensajeParaClienteTest, OneLineWithItsFirstLetterUpperCase) {
  const struct {
    std::string error, mensaje;
  } casos[] = {
      {"no se pudo\n\tinstalar   el servicio ", "No se pudo instalar el servicio"},
      {"ñandú: acceso denegado", "Ñandú: acceso denegado"},
      {"Ya empieza así", "Ya empieza así"},
      {" \r\n\t ", "Error desconocido"},
      {"", "Error desconocido"},
  };
  for (const auto& c : casos) EXPECT_EQ(MensajeParaCliente(base::NewError(c.error)), c.mensaje) << c.error;
}

class AutoinstalacionTest : public ::testing::Test, protected pruebas::EquipoConAgente {
 protected:
  AutoinstalacionTest() {
    entorno.ejecutable = "/descargas/corvialtex-agent.exe";
    entorno.dirSistema = "/sistema";
    archivos.PonerArchivo(entorno.ejecutable, "agente nuevo");
    entorno.imagen = "agente nuevo";
    consola.administrador = true;
  }
  std::filesystem::path Instalada() { return RutaInstalada(entorno); }
  plataforma::DefinicionServicio Def() { return NuevoServicio(Instalada()); }
  void Instalar(EstadoServicio estado) {
    archivos.PonerArchivo(Instalada(), "agente viejo");
    adm.Poner(Def(), estado);
  }
  void Vincular(bool rustdeskPropio) {
    config::Config cfg;
    config::Vinculo v;
    v.Servidor = "https://a/api";
    v.AgenteID = "42";
    v.Token = "t";
    cfg.Vinculos.push_back(v);
    cfg.RustDeskPropio = rustdeskPropio;
    ASSERT_FALSE(config::Almacen(entorno, archivos, cerrojos).Guardar(cfg));
  }
  // An agent-installed RustDesk that msiexec removes.
  void PonerRustDesk() {
    const std::filesystem::path exe = "/pf/RustDesk/rustdesk.exe";
    archivos.PonerArchivo(exe, "MZ");
    registro.Poner(std::string(remoto::kClaveDesinstalar) + "\\{5E5C1A3B-0000-4000-8000-000000000001}", "DisplayName",
                   "RustDesk");
    registro.Poner(std::string(remoto::kClaveDesinstalar) + "\\{5E5C1A3B-0000-4000-8000-000000000001}",
                   "DisplayVersion", std::string(base::ajustes::kVersionRustDesk));
    procesos.responder = [this,
                          exe](const plataforma::PedidoProceso& p) -> base::Resultado<plataforma::ResultadoProceso> {
      if (p.ejecutable.ends_with("msiexec.exe")) (void)archivos.Borrar(exe);
      return {{}, {}};
    };
  }
  int Correr(Lineas args) { return Principal(p, args); }
  // Installs with every copy failing at its last step; the service manager's calls.
  Lineas CopiaFallida() {
    archivos.Fallar("Renombrar", "/pf/Corvialtex/Agent/corvialtex-agent.exe.nuevo");
    const base::Duracion antes = reloj->Monotono();
    const base::Error err = InstalarYArrancar(p);
    EXPECT_TRUE(err.Mensaje().starts_with("no se pudo copiar el agente a " + base::Utf8DeRuta(DirInstalacion(entorno)) +
                                          " (sigue la versión anterior): "))
        << err.Mensaje();
    EXPECT_EQ(reloj->Monotono() - antes, std::chrono::seconds(15)) << "fifteen attempts, a second after each";
    return adm.Llamadas();
  }
};

// Also the agent's source in the Application log, with the installed executable's messages,
// before the service starts: its first event already finds them.
TEST_F(AutoinstalacionTest, AFirstInstallationCopiesRegistersAndStarts) {
  const std::string fuente = plataforma::ClaveFuenteEventos("CorvialtexAgent");
  std::optional<std::string> mensajesAlArrancar;
  adm.alIniciar = [this, &fuente, &mensajesAlArrancar, previo = adm.alIniciar](
                      std::uint32_t pid, const plataforma::DefinicionServicio& def) {
    mensajesAlArrancar = registro.LeerTexto(fuente, "EventMessageFile").valor;
    previo(pid, def);
  };
  ASSERT_FALSE(InstalarYArrancar(p));
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente nuevo");
  EXPECT_EQ(adm.Llamadas(), (Lineas{"Estado CorvialtexAgent", "Instalar CorvialtexAgent", "Iniciar CorvialtexAgent",
                                    "Proceso CorvialtexAgent"}));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->def.ejecutable, base::Utf8DeRuta(Instalada()));
  EXPECT_EQ(mensajesAlArrancar, base::Utf8DeRuta(Instalada()));
  EXPECT_EQ(registro.LeerDword(fuente, "TypesSupported").valor, 7U);
  EXPECT_EQ(consola.salida, "");
}

// A registration left by an earlier failure or an older layout (another program, started on
// demand) is given this version's whole definition; success means that the service's process
// runs the installed executable.
TEST_F(AutoinstalacionTest, AnOldRegistrationIsRepairedAndTheServiceMustRunTheInstalledExecutable) {
  plataforma::DefinicionServicio vieja = Def();
  vieja.ejecutable = "/pf/Antiguo/agente.exe";
  vieja.inicioAutomatico = false;
  vieja.reiniciarAlFallar = false;
  adm.Poner(vieja, EstadoServicio::Detenido);
  ASSERT_FALSE(InstalarYArrancar(p));
  const auto reparado = adm.Ver("CorvialtexAgent");
  EXPECT_EQ(reparado->def.ejecutable, base::Utf8DeRuta(Instalada()));
  EXPECT_EQ(reparado->def.argumentos, Lineas{"service"});
  EXPECT_TRUE(reparado->def.inicioAutomatico && reparado->def.inicioRetrasado && reparado->def.reiniciarAlFallar);
  EXPECT_EQ(reparado->estado, EstadoServicio::Corriendo);

  // Whatever the manager says it started, a process that runs something else is no update.
  adm.alIniciar = [this](std::uint32_t pid, const plataforma::DefinicionServicio&) {
    procesos.imagenes[pid] = "/pf/Antiguo/agente.exe";
  };
  EXPECT_EQ(InstalarYArrancar(p).Mensaje(),
            "el servicio no arrancó: el servicio corre /pf/Antiguo/agente.exe y no " + base::Utf8DeRuta(Instalada()));
}

// A stop that does not complete (the old service still runs) changes nothing: no copy over
// the executable it runs, no registration, no start; the command fails and says so.
TEST_F(AutoinstalacionTest, AStopThatDoesNotCompleteChangesNothing) {
  Instalar(EstadoServicio::Corriendo);
  adm.fallas["Detener"] = base::NewError("el servicio CorvialtexAgent no se detuvo en 30 s");
  EXPECT_EQ(InstalarYArrancar(p).Mensaje(),
            "el servicio no se detuvo; sigue la versión anterior: el servicio CorvialtexAgent no se detuvo en 30 s");
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente viejo");
  EXPECT_EQ(adm.Llamadas(), (Lineas{"Estado CorvialtexAgent", "Detener CorvialtexAgent"}));

  Vincular(false);
  EXPECT_EQ(Correr({"uninstall"}), 1);
  EXPECT_EQ(consola.errores,
            "Error: el servicio no se detuvo; no se quitó nada: el servicio CorvialtexAgent no se "
            "detuvo en 30 s\n");
  EXPECT_TRUE(adm.Ver("CorvialtexAgent"));
  EXPECT_EQ(archivos.TipoDe("/datos/Corvialtex/Agent/config.json"), plataforma::TipoEntrada::Archivo);
  EXPECT_EQ(archivos.TipoDe(Instalada()), plataforma::TipoEntrada::Archivo);
}

// What is copied is the image the process started from and holds: the file its path names by
// the time of the copy may be another program, put there by a user who may write that folder.
// Without the held image (it could not be opened at start) nothing is copied, and the error
// says why.
TEST_F(AutoinstalacionTest, TheCopyIsTheHeldImageNeverTheFileAtItsPathNow) {
  archivos.PonerArchivo(entorno.ejecutable, "programa de otro usuario");
  ASSERT_FALSE(InstalarYArrancar(p));
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente nuevo");

  archivos.PonerArchivo(Instalada(), "agente viejo");
  entorno.falloImagen = base::NewError("CreateFileW(corvialtex-agent.exe): Acceso denegado. (código 5)");
  const base::Error err = InstalarYArrancar(p);
  EXPECT_TRUE(
      err.Mensaje().ends_with("(sigue la versión anterior): CreateFileW(corvialtex-agent.exe): Acceso "
                              "denegado. (código 5)"))
      << err.Mensaje();
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente viejo");
}

// An update stops the service, replaces the executable and starts it again; run from the
// installed executable (whatever the letter case) it only restarts the service.
TEST_F(AutoinstalacionTest, AnUpdateReplacesTheExecutableUnlessItIsTheOneRunning) {
  const Lineas llamadas = {"Estado CorvialtexAgent", "Detener CorvialtexAgent", "Instalar CorvialtexAgent",
                           "Iniciar CorvialtexAgent", "Proceso CorvialtexAgent"};
  Instalar(EstadoServicio::Corriendo);
  ASSERT_FALSE(InstalarYArrancar(p));
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente nuevo");
  EXPECT_EQ(adm.Llamadas(), llamadas);

  archivos.PonerArchivo(Instalada(), "agente instalado");
  entorno.ejecutable = "/PF/corvialtex/AGENT/corvialtex-agent.exe";
  ASSERT_FALSE(InstalarYArrancar(p));
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente instalado") << "nothing copied over itself";
  EXPECT_EQ(adm.Llamadas(), llamadas);
}

// A copy that keeps failing: fifteen attempts a second apart, then the previous version runs
// on; with no previous version nothing is started.
TEST_F(AutoinstalacionTest, ACopyThatKeepsFailingLeavesThePreviousVersionRunning) {
  Instalar(EstadoServicio::Corriendo);
  EXPECT_EQ(CopiaFallida(), (Lineas{"Estado CorvialtexAgent", "Detener CorvialtexAgent", "Iniciar CorvialtexAgent"}));
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente viejo");
}

TEST_F(AutoinstalacionTest, AFirstCopyThatKeepsFailingStartsNothing) {
  EXPECT_EQ(CopiaFallida(), Lineas{"Estado CorvialtexAgent"});
}

TEST_F(AutoinstalacionTest, RegistrationAndStartFailuresSayWhichStepFailed) {
  adm.fallas["Instalar"] = base::NewError("acceso denegado");
  EXPECT_EQ(InstalarYArrancar(p).Mensaje(), "no se pudo instalar el servicio: acceso denegado");
  // A service that ran and whose registration could not be repaired runs on as it stands.
  Instalar(EstadoServicio::Corriendo);
  EXPECT_EQ(InstalarYArrancar(p).Mensaje(), "no se pudo instalar el servicio: acceso denegado");
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
  (void)adm.Desinstalar(Def());
  adm.fallas.clear();
  adm.fallas["Iniciar"] = base::NewError("tiempo agotado");
  EXPECT_EQ(InstalarYArrancar(p).Mensaje(), "el servicio no arrancó: tiempo agotado");
  EXPECT_EQ(archivos.Contenido(Instalada()), "agente nuevo");
}

// The result file: byte-order mark, CR LF after the first word, the message as it is.
TEST_F(AutoinstalacionTest, ActualizarLeavesItsResultForTheInstaller) {
  EXPECT_EQ(Correr({"actualizar", "--resultado", "/datos/resultado.txt"}), 0);
  EXPECT_EQ(archivos.Contenido("/datos/resultado.txt"),
            std::string(kBom) + "OK\r\nAgente actualizado a la versión 0.7.0 y corriendo.");
  EXPECT_EQ(consola.salida, "");

  consola.administrador = false;
  EXPECT_EQ(Correr({"actualizar", "--resultado=/datos/resultado.txt"}), 1);
  EXPECT_EQ(archivos.Contenido("/datos/resultado.txt"),
            std::string(kBom) +
                "ERROR\r\nEste comando necesita una consola de administrador (clic derecho → "
                "Ejecutar como administrador)");
  EXPECT_EQ(consola.errores, "Error: " + kSinAdmin + "\n");
}

TEST_F(AutoinstalacionTest, TheResultFileIsWrittenOnlyWhenAsked) {
  const base::Error fallo = base::NewError("falló");
  EXPECT_EQ(EscribirResultado(archivos, "", "bien", fallo).Mensaje(), "falló");
  EXPECT_FALSE(EscribirResultado(archivos, "", "bien", {}));
  // A write that fails hides nothing: the operation's own error first.
  EXPECT_EQ(EscribirResultado(archivos, "/no-hay/r.txt", "bien", fallo).Mensaje(), "falló");
  EXPECT_TRUE(EscribirResultado(archivos, "/no-hay/r.txt", "bien", {}));
}

// Run from the install folder: the service and the data go now, the folder once this
// process has ended, by cmd from the system directory with the fixed command line.
TEST_F(AutoinstalacionTest, UninstallFromTheInstallFolderRemovesItAfterwards) {
  Instalar(EstadoServicio::Corriendo);
  Vincular(false);
  ASSERT_FALSE(eventos.RegistrarFuente("CorvialtexAgent", base::Utf8DeRuta(Instalada())));
  entorno.ejecutable = Instalada();
  EXPECT_EQ(Correr({"uninstall"}), 0);
  EXPECT_EQ(consola.salida, "Servicio quitado, vínculos borrados y agente desinstalado.\n");
  EXPECT_FALSE(adm.Ver("CorvialtexAgent"));
  EXPECT_FALSE(registro.Existe(plataforma::ClaveFuenteEventos("CorvialtexAgent")));
  EXPECT_EQ(archivos.TipoDe("/datos/Corvialtex/Agent"), plataforma::TipoEntrada::NoExiste);
  EXPECT_EQ(archivos.TipoDe(Instalada()), plataforma::TipoEntrada::Archivo) << "cmd removes it later";
  const auto desacoplados = procesos.Desacoplados();
  ASSERT_EQ(desacoplados.size(), 1U);
  EXPECT_EQ(desacoplados[0].ejecutable, base::Utf8DeRuta(std::filesystem::path("/sistema") / "cmd.exe"));
  EXPECT_EQ(desacoplados[0].lineaExacta,
            "/c ping 127.0.0.1 -n 3 >nul & rmdir /s /q \"" + base::Utf8DeRuta(DirInstalacion(entorno)) + "\"");
  EXPECT_EQ(desacoplados[0].directorio, "/sistema");
}

TEST_F(AutoinstalacionTest, UninstallFromElsewhereRemovesTheFolderAtOnceUnlessKept) {
  for (const bool conservar : {false, true}) {
    SCOPED_TRACE(conservar);
    Instalar(EstadoServicio::Detenido);
    Vincular(false);
    Lineas args = {"uninstall"};
    if (conservar) args.emplace_back("--conservar-archivos");
    EXPECT_EQ(Correr(args), 0);
    EXPECT_EQ(archivos.TipoDe(Instalada()),
              conservar ? plataforma::TipoEntrada::Archivo : plataforma::TipoEntrada::NoExiste);
    EXPECT_TRUE(procesos.Desacoplados().empty());
  }
}

// An agent-installed RustDesk goes with the agent, also when no link is left; the customer's
// own stays.
TEST_F(AutoinstalacionTest, UninstallTakesTheAgentsRustDeskAlong) {
  const struct {
    bool vinculado, propio, marca, quitado;
  } casos[] = {{true, true, false, true}, {false, false, true, true}, {true, false, false, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.vinculado << c.propio << c.marca);
    consola.salida.clear();
    PonerRustDesk();
    archivos.PonerDirectorio("/datos/Corvialtex/Agent");
    if (c.vinculado) Vincular(c.propio);
    if (c.marca) archivos.PonerArchivo(remoto::RustDesk::RutaLogInstalacion("/datos/Corvialtex/Agent"), "msiexec");
    EXPECT_EQ(Correr({"uninstall", "--conservar-archivos"}), 0) << consola.errores;
    EXPECT_EQ(archivos.TipoDe("/pf/RustDesk/rustdesk.exe"),
              c.quitado ? plataforma::TipoEntrada::NoExiste : plataforma::TipoEntrada::Archivo);
    EXPECT_EQ(consola.salida.starts_with("Quitando el soporte remoto (RustDesk)...\n"), c.quitado);
  }
}

TEST_F(AutoinstalacionTest, UninstallStopsOnlyAtAFailedRemovalOfTheService) {
  Vincular(false);
  EXPECT_EQ(Correr({"uninstall"}), 0) << "a service already gone is no matter";
  Vincular(false);
  adm.Poner(Def(), EstadoServicio::Detenido);
  adm.fallas["Desinstalar"] = base::NewError("acceso denegado");
  EXPECT_EQ(Correr({"uninstall"}), 1);
  EXPECT_EQ(consola.errores, "Error: acceso denegado\n");
  EXPECT_EQ(archivos.TipoDe("/datos/Corvialtex/Agent/config.json"), plataforma::TipoEntrada::Archivo);

  consola.administrador = false;
  consola.errores.clear();
  EXPECT_EQ(Correr({"uninstall"}), 1);
  EXPECT_EQ(consola.errores, "Error: " + kSinAdmin + "\n");
}

}  // namespace
}  // namespace app
