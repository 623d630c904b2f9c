// The console side of remote support (the consent question, RustDesk made ready, "soporte")
// and "status", on a PC of fakes; RustDesk's installer comes from the HTTP peer on loopback.
#include "app/soporte.h"

#include <gtest/gtest.h>

#include "agent/cola.h"
#include "app/instalacion.h"
#include "app/servicio.h"
#include "base/ajustes_compilacion.h"
#include "contratos/par_http.h"
#include "equipo_con_agente.h"
#include "plataforma/wmi.h"
#include "support/textos_agente.h"

namespace app {
namespace {

using Lineas = std::vector<std::string>;
using plataforma::EstadoServicio;

// Any other as stored, and marked when its token travels in the clear.
TEST(NombreServidorTest, TheBuiltInAPIsByNameAnyOtherAsStored) {
  const std::string produccion(base::ajustes::kApiProduccion);
  const std::string pruebas(base::ajustes::kApiPruebas);
  const struct {
    std::string url, nombre;
  } casos[] = {
      {produccion, "PRODUCCIÓN"},
      {produccion + "/", "PRODUCCIÓN"},
      {produccion + "//", "PRODUCCIÓN"},
      {pruebas, "BETA (pruebas)"},
      {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/api/"},
      {produccion + "/v2", produccion + "/v2"},
      {"http://taller.example/api", "http://taller.example/api (INSEGURO: sin https, el token viaja sin cifrar)"},
  };
  for (const auto& c : casos) EXPECT_EQ(NombreServidor(c.url), c.nombre) << c.url;
}

TEST(PreguntarSoporteTest, TheWholeQuestion) {
  fakes::ConsolaFalsa consola;
  consola.entrada = {"  SÍ "};
  config::Vinculo v;
  v.AgenteID = "42";
  EXPECT_FALSE(PreguntarSoporte(consola, v));
  EXPECT_EQ(consola.salida, pruebas::PreguntaSoporte("servicio técnico 42", "n") + "Autorizado.\n");
  EXPECT_EQ(v.SoporteRemoto, std::optional<bool>(true));
}

// The default in brackets follows what the link had; an empty answer takes it; only s, si
// and sí mean yes. The end of the input is no answer: the link keeps what it had, never asked
// included, and the caller learns it.
TEST(PreguntarSoporteTest, AnswersAndDefaults) {
  const struct {
    std::optional<bool> antes;
    std::optional<std::string> respuesta;  // none: the end of the input
    std::optional<bool> despues;
  } casos[] = {
      {std::nullopt, "", false}, {true, "", true},      {false, "", false},         {true, std::nullopt, true},
      {std::nullopt, "S", true}, {false, " si ", true}, {std::nullopt, "sí", true}, {true, "y", false},
      {true, "yes", false},      {true, "1", false},    {true, "no", false},        {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : casos) {
    fakes::ConsolaFalsa consola;
    if (c.respuesta) consola.entrada = {*c.respuesta};
    config::Vinculo v;
    v.SoporteRemoto = c.antes;
    const base::Error err = PreguntarSoporte(consola, v);
    const std::string caso = testing::PrintToString(c.antes) + " " + c.respuesta.value_or("<fin>");
    EXPECT_EQ(base::Is(err, ErrSinRespuesta), !c.respuesta) << caso;
    EXPECT_EQ(v.SoporteRemoto, c.despues) << caso;
    EXPECT_NE(consola.salida.find(c.antes.value_or(false) ? "[s]: " : "[n]: "), std::string::npos) << caso;
    if (!c.respuesta) continue;
    EXPECT_TRUE(consola.salida.ends_with(*c.despues ? "Autorizado.\n" : "No autorizado: solo monitoreo.\n")) << caso;
  }
}

TEST(MostrarProgresoTest, OneConsoleLineUpTo100AndNothingWithoutASize) {
  fakes::ConsolaFalsa consola;
  MostrarProgreso(consola, 5000, 0);
  MostrarProgreso(consola, 5000, -1);
  EXPECT_EQ(consola.salida, "");
  for (const std::int64_t b : {0, 1, 999, 1000}) MostrarProgreso(consola, b, 1000);
  EXPECT_EQ(consola.salida, "\r  descargando:   0 %\r  descargando:   0 %\r  descargando:  99 %\r  descargando: 100 %");
}

class SoporteTest : public ::testing::Test, protected pruebas::EquipoConAgente {
 protected:
  SoporteTest() {
    consola.administrador = true;
    // msiexec installs RustDesk as its installer would; "--get-id" answers an ID.
    procesos.responder =
        [this](const plataforma::PedidoProceso& pedido) -> base::Resultado<plataforma::ResultadoProceso> {
      if (pedido.ejecutable.ends_with("msiexec.exe") && pedido.argumentos.at(0) == "/i") PonerRustDesk(true);
      if (pedido.argumentos == Lineas{"--get-id"}) return {{0, false, "123456789\n", ""}, {}};
      return {{}, {}};
    };
  }
  int Correr(Lineas args) { return Principal(p, args); }
  config::Almacen Almacen() { return config::Almacen(entorno, archivos, cerrojos); }
  // Links with these consents: the first of "Servicio Uno", the others without a name.
  static config::Config Con(const std::vector<std::optional<bool>>& consentimientos, bool rustdeskPropio = false) {
    config::Config cfg;
    int n = 0;
    for (const auto& c : consentimientos) {
      config::Vinculo v;
      v.Servidor = "https://tecnico.example/api";
      v.AgenteID = std::to_string(++n);
      v.Token = "t";
      v.Empresa = n == 1 ? "Servicio Uno" : "";
      v.SoporteRemoto = c;
      cfg.Agregar(v);
    }
    cfg.RustDeskPropio = rustdeskPropio;
    return cfg;
  }
  void Guardar(const config::Config& cfg) { ASSERT_FALSE(Almacen().Guardar(cfg)); }
  config::Config Cargada() {
    auto [cfg, err] = Almacen().Cargar();
    EXPECT_FALSE(err) << err.Mensaje();
    return cfg;
  }
  std::string Preparar(config::Config& cfg) { return PrepararSoporte(p, *RustDeskDe(p), Almacen(), cfg); }
  // The loopback peer serves an installer of that size, announced with its own digest.
  void ServirInstalador(const std::string& cuerpo) {
    auto calculo = sha256.Nuevo().valor;
    (void)calculo->Agregar(cuerpo);
    p.origenRustDesk = {"http://127.0.0.1:" + std::to_string(contratos::PuertosParHttp().http) + "/grande/" +
                            std::to_string(cuerpo.size()),
                        plataforma::HexSha256(calculo->Terminar().valor)};
  }

  plataforma::DefinicionServicio Def() { return NuevoServicio(RutaInstalada(entorno)); }
};

TEST_F(SoporteTest, WithNobodyConsentingTheAgentsRustDeskIsAnnouncedToGo) {
  config::Config cfg = Con({false, std::nullopt}, true);
  PonerRustDesk(true);
  EXPECT_EQ(Preparar(cfg), "Se quitó el soporte remoto de este equipo.");
  EXPECT_EQ(consola.salida, "\nSe quitará el soporte remoto (RustDesk) de este equipo.\n");

  consola.salida.clear();
  cfg.RustDeskPropio = false;  // the customer's own RustDesk: nothing to say
  EXPECT_EQ(Preparar(cfg), "");
  EXPECT_EQ(consola.salida, "");
}

// Someone consents: the customer's own RustDesk is used as it is; the agent's (its mark in the
// data folder) is prepared at once; a missing one is downloaded and installed, with the
// download's progress on one line; a failed download is said and left for later.
TEST_F(SoporteTest, WithConsentRustDeskIsMadeReadyAtOnce) {
  config::Config cfg = Con({true});
  PonerRustDesk(false);
  EXPECT_EQ(Preparar(cfg), "Soporte remoto: se usará el RustDesk que ya tenía este equipo.");
  EXPECT_EQ(consola.salida, "\nEste equipo ya tenía RustDesk: se usará ese, sin cambiar su configuración.\n");
  EXPECT_FALSE(cfg.RustDeskPropio);
  EXPECT_EQ(procesos.Lineas(), Lineas{}) << "the customer's RustDesk is not touched";

  consola.salida.clear();
  PonerRustDesk(true);
  EXPECT_EQ(Preparar(cfg), "Soporte remoto listo. Queda apagado hasta que el técnico lo pida.");
  EXPECT_EQ(consola.salida, "");
  EXPECT_TRUE(cfg.RustDeskPropio) << "the mark says the agent installed it";
}

TEST_F(SoporteTest, AMissingRustDeskIsInstalledWithItsProgress) {
  const std::string paquete(200000, 'x');
  ServirInstalador(paquete);
  config::Config cfg = Con({true});
  EXPECT_EQ(Preparar(cfg), "Soporte remoto instalado. Queda apagado hasta que el técnico lo pida.");
  EXPECT_TRUE(
      consola.salida.starts_with("\nInstalando el soporte remoto (RustDesk 1.4.9, ~26 MB)...\n\r  descargando: "))
      << consola.salida;
  EXPECT_TRUE(
      consola.salida.ends_with("\r  descargando: 100 %\nSoporte remoto instalado. Queda APAGADO hasta que el "
                               "técnico lo pida.\n"))
      << consola.salida;
  EXPECT_TRUE(cfg.RustDeskPropio);
}

TEST_F(SoporteTest, AFailedInstallationIsSaidAndLeftForTheTechniciansRequest) {
  config::Config cfg = Con({true});  // the installer's origin is a closed port
  EXPECT_EQ(Preparar(cfg),
            "Soporte remoto: no se pudo instalar ahora; se volverá a intentar cuando el técnico lo pida.");
  EXPECT_TRUE(
      consola.salida.starts_with("\nInstalando el soporte remoto (RustDesk 1.4.9, ~26 MB)...\n\nNo se pudo "
                                 "instalar ahora: "))
      << consola.salida;
  EXPECT_TRUE(consola.salida.ends_with("\nSe volverá a intentar solo cuando el técnico pida soporte.\n"));
  EXPECT_FALSE(cfg.RustDeskPropio);
}

// The argument and the rights are checked before anything is read: a wrong word (the
// comparison is exact) or a console without rights changes nothing, even with no links.
TEST_F(SoporteTest, ArgumentAndElevationComeFirst) {
  consola.administrador = false;
  for (const std::string palabra : {"Permitir", "borrar"}) {
    EXPECT_EQ(Correr({"soporte", palabra}), 1);
    EXPECT_EQ(consola.errores, "Error: uso: soporte [permitir | quitar]\n");
    consola.errores.clear();
  }
  EXPECT_EQ(Correr({"soporte", "permitir", "sobra"}), 1);
  EXPECT_TRUE(consola.errores.starts_with("Error: este comando necesita una consola de administrador"))
      << consola.errores;
  EXPECT_EQ(consola.salida, "");
  EXPECT_EQ(adm.Llamadas(), Lineas{});
}

TEST_F(SoporteTest, WithoutArgumentTheSituationIsShownWithoutRights) {
  consola.administrador = false;
  Guardar(Con({std::nullopt, true, false}));
  EXPECT_EQ(Correr({"soporte"}), 0) << consola.errores;
  EXPECT_EQ(consola.salida,
            "Soporte remoto:\n"
            "  - Servicio Uno: sin preguntar\n"
            "  - servicio técnico 2: autorizado\n"
            "  - servicio técnico 3: no autorizado\n"
            "RustDesk:   no instalado\n");

  consola.salida.clear();
  PonerRustDesk(true);
  servicios.Cambiar(remoto::kServicioRustDesk, [](auto& s) { s.marcha = plataforma::MarchaServicio::Corriendo; });
  const plataforma::ConsultaWmi procesosRustDesk{
      std::string(plataforma::kEspacioWmiPorDefecto),
      "Win32_Process",
      {{"CommandLine", plataforma::TipoWmi::Texto}, {"ProcessId", plataforma::TipoWmi::Natural}},
      "Name = 'rustdesk.exe'"};
  wmi.Responder(procesosRustDesk, {{{"CommandLine", std::string("\"C:\\pf\\RustDesk\\rustdesk.exe\" --cm")},
                                    {"ProcessId", std::uint64_t{4242}}}});
  procesos.imagenes[4242] = RustDeskDe(p)->RutaExe();
  EXPECT_EQ(Correr({"soporte"}), 0) << consola.errores;
  EXPECT_TRUE(
      consola.salida.ends_with("RustDesk:   instalado (ya estaba en el equipo (no se toca))\n"
                               "Estado:     ENCENDIDO, ID 123456789\n"
                               "            hay un técnico conectado\n"))
      << consola.salida;
}

// "permitir" stops the service before it reads config.json again, so that what the service
// saved as it stopped (here: a revoked link gone) stays; consent goes to every link left,
// and the service starts again.
TEST_F(SoporteTest, ConsentIsAppliedToTheFileAsTheStoppedServiceLeftIt) {
  Guardar(Con({false, std::nullopt}));
  PonerRustDesk(false);
  adm.Poner(Def(), EstadoServicio::Corriendo);
  adm.alDetener = [this] { Guardar(Con({false})); };
  EXPECT_EQ(Correr({"soporte", "permitir"}), 0) << consola.errores;
  const config::Config cfg = Cargada();
  ASSERT_EQ(cfg.Vinculos.size(), 1U);
  EXPECT_EQ(cfg.Vinculos[0].SoporteRemoto, std::optional<bool>(true));
  EXPECT_EQ(adm.Llamadas(), (Lineas{"Estado CorvialtexAgent", "Detener CorvialtexAgent", "Iniciar CorvialtexAgent"}));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
  EXPECT_EQ(consola.salida,
            "\nEste equipo ya tenía RustDesk: se usará ese, sin cambiar su configuración.\n"
            "Soporte remoto:\n"
            "  - Servicio Uno: autorizado\n"
            "RustDesk:   instalado (ya estaba en el equipo (no se toca))\n"
            "Estado:     apagado (nadie se puede conectar)\n");
}

// The long part (RustDesk's download and installation) runs while the service keeps
// monitoring; the service is stopped only in the short step that Ctrl+C or a closed console
// does not cut, with the file saved and the service started in it.
TEST_F(SoporteTest, TheDownloadHappensWhileTheServiceRunsAndOnlyTheSaveStopsIt) {
  const std::string paquete(1000, 'x');
  ServirInstalador(paquete);
  Guardar(Con({false}));
  adm.Poner(Def(), EstadoServicio::Corriendo);
  std::vector<std::string> pasos;
  procesos.responder = [&](const plataforma::PedidoProceso& pedido) -> base::Resultado<plataforma::ResultadoProceso> {
    if (pedido.ejecutable.ends_with("msiexec.exe") && pedido.argumentos.at(0) == "/i") {
      pasos.push_back(std::string("msiexec con el servicio ") +
                      (adm.Ver("CorvialtexAgent")->estado == EstadoServicio::Corriendo ? "corriendo" : "detenido") +
                      (consola.sinInterrupcion ? ", sin interrupciones" : ""));
      PonerRustDesk(true);
    }
    return {{}, {}};
  };
  adm.alDetener = [&] { pasos.push_back(consola.sinInterrupcion ? "detener sin interrupciones" : "detener"); };
  EXPECT_EQ(Correr({"soporte", "permitir"}), 0) << consola.errores;
  EXPECT_EQ(pasos, (Lineas{"msiexec con el servicio corriendo", "detener sin interrupciones"}));
  EXPECT_EQ(consola.pasosSinInterrupcion, 1);
  EXPECT_EQ(Cargada().ConSoporte(), 1);
  EXPECT_TRUE(Cargada().RustDeskPropio);
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
}

// A stop that does not complete within its bound changes nothing: the consent is not saved
// (the old service would write its own copy back) and the command says so.
TEST_F(SoporteTest, AStopThatDoesNotCompleteSavesNothing) {
  Guardar(Con({false}));
  PonerRustDesk(false);
  adm.Poner(Def(), EstadoServicio::Corriendo);
  adm.fallas["Detener"] = base::NewError("el servicio CorvialtexAgent no se detuvo en 30 s");
  EXPECT_EQ(Correr({"soporte", "permitir"}), 1);
  EXPECT_EQ(consola.errores,
            "Error: el servicio no se detuvo; no se cambió nada: el servicio CorvialtexAgent no se "
            "detuvo en 30 s\n");
  EXPECT_EQ(Cargada().ConSoporte(), 0);
}

TEST_F(SoporteTest, QuitarAnnouncesTheRemovalAndRestartsTheService) {
  Guardar(Con({true, true}, true));
  PonerRustDesk(true);
  adm.Poner(Def(), EstadoServicio::Detenido);
  EXPECT_EQ(Correr({"soporte", "quitar"}), 0) << consola.errores;
  EXPECT_TRUE(
      consola.salida.starts_with("\nSe quitará el soporte remoto (RustDesk) de este equipo.\nSoporte remoto:\n"
                                 "  - Servicio Uno: no autorizado\n  - servicio técnico 2: no autorizado\n"))
      << consola.salida;
  EXPECT_EQ(Cargada().ConSoporte(), 0);
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo) << "started even though it was stopped";
}

TEST_F(SoporteTest, AServiceThatDoesNotStartAgainIsReportedAfterTheSave) {
  Guardar(Con({false}));
  PonerRustDesk(false);
  adm.Poner(Def(), EstadoServicio::Corriendo);
  adm.fallas["Iniciar"] = base::NewError("acceso denegado");
  EXPECT_EQ(Correr({"soporte", "permitir"}), 1);
  EXPECT_EQ(consola.errores, "Error: autorización guardada, pero el servicio no arrancó: acceso denegado\n");
  EXPECT_EQ(Cargada().ConSoporte(), 1);
}

TEST_F(SoporteTest, AFailedSaveStartsTheStoppedServiceAgain) {
  Guardar(Con({false}));
  PonerRustDesk(false);
  adm.Poner(Def(), EstadoServicio::Corriendo);
  archivos.Fallar("Escribir", Almacen().Ruta());
  EXPECT_EQ(Correr({"soporte", "permitir"}), 1);
  EXPECT_EQ(adm.Llamadas(), (Lineas{"Estado CorvialtexAgent", "Detener CorvialtexAgent", "Iniciar CorvialtexAgent"}));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
}

class EstadoTest : public SoporteTest {
 protected:
  EstadoTest() {
    // Three hours behind UTC: 2025-03-14T01:30Z is the 13th there.
    p.reloj = std::make_shared<fakes::RelojFalso>(base::Instante::DesdeUnix(1741915800), -3 * 3600);
  }
};

TEST_F(EstadoTest, NeverEnrolled) {
  consola.administrador = false;
  EXPECT_EQ(Correr({"status"}), 0);
  EXPECT_EQ(consola.salida, "Versión:    0.7.0\nVinculado:  no\nServicio:   no instalado\n");
}

TEST_F(EstadoTest, EveryLinkWithItsDateModeServerAndQueue) {
  config::Config cfg = Con({std::nullopt, std::nullopt});
  cfg.Vinculos[0].VinculadoEn = p.reloj->Ahora();
  cfg.Vinculos[0].Servidor = std::string(base::ajustes::kApiProduccion) + "/";
  cfg.Vinculos[1].Continuo = true;
  cfg.Vinculos[1].IntervaloSegundos = 1800;
  Guardar(cfg);
  ASSERT_FALSE(agent::Encolar(Almacen(), cfg.Vinculos[1], "{}", p.reloj->Ahora()));
  adm.Poner(Def(), EstadoServicio::Corriendo);
  EXPECT_EQ(Correr({"status"}), 0);
  EXPECT_EQ(consola.salida,
            "Versión:    0.7.0\n"
            "Vinculado con 2 servicio(s) técnico(s):\n"
            "  - Servicio Uno desde 13/03/2025 · a pedido · PRODUCCIÓN · en cola: 0\n"
            "  - servicio técnico 2 · continuo, cada 30 min · https://tecnico.example/api · en cola: 1\n"
            "Servicio:   corriendo\n");
}

// A standard user cannot read the protected configuration: "status" shows what it can, says
// that an administrator console is needed, and fails, so that a script does not take the
// missing lines for "not linked". With rights, a read that fails is one more line.
TEST_F(EstadoTest, WithoutRightsTheConfigurationIsNotTakenForNoLinks) {
  Guardar(Con({true}));
  archivos.Fallar("Leer", Almacen().Ruta());
  adm.Poner(Def(), EstadoServicio::Corriendo);
  consola.administrador = false;
  EXPECT_EQ(Correr({"status"}), 1);
  EXPECT_TRUE(
      consola.salida.starts_with("Versión:    0.7.0\nVinculado:  la configuración del agente solo se lee desde "
                                 "una consola de administrador (clic derecho → Ejecutar como administrador): "))
      << consola.salida;
  EXPECT_TRUE(consola.salida.ends_with("\nServicio:   corriendo\n")) << consola.salida;
  EXPECT_TRUE(
      consola.errores.starts_with("Error: la configuración del agente solo se lee desde una consola de "
                                  "administrador"))
      << consola.errores;

  consola.salida.clear();
  consola.administrador = true;
  EXPECT_EQ(Correr({"status"}), 0);
  EXPECT_EQ(consola.salida.find("consola de administrador"), std::string::npos) << consola.salida;
}

TEST_F(EstadoTest, EachProblemOnItsLine) {
  archivos.PonerDirectorio("/datos/Corvialtex");
  archivos.PonerDirectorio("/datos/Corvialtex/Agent");
  archivos.PonerArchivo(Almacen().Ruta(), "{roto");
  adm.Poner(Def(), EstadoServicio::Detenido);
  EXPECT_EQ(Correr({"status"}), 0);
  EXPECT_TRUE(consola.salida.starts_with("Versión:    0.7.0\nVinculado:  config dañada (")) << consola.salida;
  EXPECT_TRUE(consola.salida.ends_with("\nServicio:   detenido\n")) << consola.salida;
}

}  // namespace
}  // namespace app
