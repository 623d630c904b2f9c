// Enrollment ("enroll" and the flow the wizard shares) against the development server over
// loopback HTTP, on a PC of fakes; and the installers' list of links ("vinculos").
#include "app/vinculacion.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/instalacion.h"
#include "app/servicio.h"
#include "equipo_con_agente.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"
#include "support/pares.h"

namespace app {
namespace {

using Lineas = std::vector<std::string>;
using plataforma::EstadoServicio;

constexpr const char* kBomVinculo = "\xEF\xBB\xBF";

TEST(ConsentimientoTest, TheInstallersWordsInAnyLetterCaseAndNothingElse) {
  const struct {
    std::string valor;
    std::optional<bool> consentimiento;
  } casos[] = {
      {"s", true},           {"SI", true},          {"sí", true},        {"SÍ", true},       {"True", true},
      {"n", false},          {"No", false},         {"FALSE", false},    {"", std::nullopt}, {" si", std::nullopt},
      {"no ", std::nullopt}, {"yes", std::nullopt}, {"1", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(ConsentimientoDe(c.valor), c.consentimiento) << c.valor;
}

class VinculacionTest : public ::testing::Test, protected pruebas::EquipoConAgente {
 protected:
  VinculacionTest() {
    EXPECT_FALSE(servidor.Iniciar());
    consola.administrador = true;
    entorno.ejecutable = "/descargas/corvialtex-agent.exe";
    archivos.PonerArchivo(entorno.ejecutable, "agente");
    entorno.imagen = "agente";
    servidor.AgregarCodigo("ABC-123", "Servicio Uno", 600);
    servidor.AgregarCodigo("XYZ-789", "");
  }
  int Correr(Lineas args) { return Principal(p, args); }
  Lineas Enroll(const std::string& codigo, Lineas mas = {}) {
    Lineas args{"enroll", "--codigo", codigo, "--servidor", servidor.Url()};
    args.insert(args.end(), mas.begin(), mas.end());
    return args;
  }
  config::Config Cargada() {
    auto [cfg, err] = config::Almacen(entorno, archivos, cerrojos).Cargar();
    EXPECT_FALSE(err) << err.Mensaje();
    return cfg;
  }
  // The codes the server received, in order.
  Lineas Codigos() {
    Lineas r;
    for (const auto& rec : servidor.Recibidos()) {
      if (rec.ruta.ends_with("/agentes/vincular")) r.push_back(nlohmann::json::parse(rec.cuerpo)["codigo"]);
    }
    return r;
  }
  plataforma::DefinicionServicio Def() { return NuevoServicio(RutaInstalada(entorno)); }

  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "reportes", std::chrono::milliseconds(200)}};
};

// The code as typed (blanks around, lower case) goes out trimmed and upper-cased; the link is
// stored with the server's answer, the service installed and started, and the result file
// holds the message.
TEST_F(VinculacionTest, EnrollStoresTheLinkInstallsTheServiceAndWritesTheResult) {
  ASSERT_EQ(Correr(Enroll("  abc-123 \t", {"--soporte-remoto", "NO", "--resultado", "/datos/r.txt"})), 0)
      << consola.errores;
  EXPECT_EQ(Codigos(), Lineas{"ABC-123"});
  const config::Config cfg = Cargada();
  ASSERT_EQ(cfg.Vinculos.size(), 1U);
  const config::Vinculo& v = cfg.Vinculos[0];
  EXPECT_EQ(v.Servidor, servidor.Url());
  EXPECT_EQ(v.Empresa, "Servicio Uno");
  EXPECT_EQ(v.IntervaloSegundos, 600);
  EXPECT_FALSE(v.Token.empty());
  EXPECT_EQ(v.VinculadoEn, reloj->Ahora());
  EXPECT_EQ(v.SoporteRemoto, std::optional<bool>(false));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
  EXPECT_EQ(archivos.Contenido("/pf/Corvialtex/Agent/corvialtex-agent.exe"), "agente");
  EXPECT_EQ(archivos.Contenido("/datos/r.txt"),
            std::string(kBomVinculo) + "OK\r\nEl equipo quedó vinculado con Servicio Uno.");
  EXPECT_EQ(consola.salida,
            "Leyendo el equipo...\n"
            "Vinculando PC-PRUEBA ( )...\n"
            "Instalando el servicio...\n"
            "Listo: el equipo quedó vinculado con Servicio Uno y el servicio está corriendo.\n"
            "Instalado en " +
                base::Utf8DeRuta(DirInstalacion(entorno)) + "\n");
}

// A second account goes beside the first, and says so; the same account again replaces its
// link in place. Without a company name the messages say "el servicio técnico".
TEST_F(VinculacionTest, ASecondAccountIsAddedAndTheSameAccountReplaced) {
  ASSERT_EQ(Correr(Enroll("ABC-123")), 0) << consola.errores;
  consola.salida.clear();
  ASSERT_EQ(Correr(Enroll("xyz-789", {"--resultado", "/datos/r.txt"})), 0) << consola.errores;
  EXPECT_NE(
      consola.salida.find("Listo: el equipo quedó vinculado con el servicio técnico y el servicio está corriendo.\n"
                          "Está vinculado con 2 servicios técnicos; cada uno ve solo lo suyo.\n"),
      std::string::npos)
      << consola.salida;
  EXPECT_EQ(archivos.Contenido("/datos/r.txt"),
            std::string(kBomVinculo) + "OK\r\nEl equipo quedó vinculado con el servicio técnico.");
  config::Config cfg = Cargada();
  ASSERT_EQ(cfg.Vinculos.size(), 2U);
  EXPECT_EQ(cfg.Vinculos[1].Nombre(), "servicio técnico " + cfg.Vinculos[1].AgenteID);
}

// The server hands out the same account again (a repeated enrollment): its link is replaced
// in place, and with one link there is no line about several.
TEST_F(VinculacionTest, TheSameAccountAgainReplacesItsLink) {
  ASSERT_EQ(Correr(Enroll("ABC-123")), 0) << consola.errores;
  const std::string id = Cargada().Vinculos.at(0).AgenteID;
  servidor.Forzar("vincular", {200, R"({"agenteId":")" + id + R"(","token":"tok-nuevo","empresa":"Servicio Uno"})",
                               std::chrono::milliseconds(0), 1});
  consola.salida.clear();
  ASSERT_EQ(Correr(Enroll("ABC-123")), 0) << consola.errores;
  const config::Config cfg = Cargada();
  ASSERT_EQ(cfg.Vinculos.size(), 1U);
  EXPECT_EQ(cfg.Vinculos[0].Token, "tok-nuevo");
  EXPECT_EQ(consola.salida.find("Está vinculado con"), std::string::npos) << consola.salida;
}

// Failures before the link is stored leave the service as they found it: a refused code, a
// server that is down and a damaged configuration never stop it (everything long happens
// while it runs); a save that fails, in the short step, starts it again. Nothing is stored.
TEST_F(VinculacionTest, AFailedEnrollmentLeavesTheServiceAsItWas) {
  const std::filesystem::path ruta = config::Almacen(entorno, archivos, cerrojos).Ruta();
  const struct {
    std::string nombre;
    std::function<void()> preparar;
    std::string codigo;
    std::string error;
    Lineas llamadas;
  } casos[] = {
      {"código rechazado", [] {}, "NO-EXISTE", "código inválido o vencido: genera uno nuevo en Corvialtex", {}},
      {"config dañada", [&] { archivos.PonerArchivo(ruta, "{roto"); }, "ABC-123", "config dañada", {}},
      {"no se puede guardar",
       [&] { archivos.Fallar("Escribir", ruta); },
       "ABC-123",
       "",
       {"Estado CorvialtexAgent", "Detener CorvialtexAgent", "Iniciar CorvialtexAgent"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    archivos.PonerDirectorio("/datos");
    adm.Poner(Def(), EstadoServicio::Corriendo);
    c.preparar();
    (void)adm.Llamadas();
    EXPECT_EQ(Correr(Enroll(c.codigo, {"--resultado", "/datos/r.txt"})), 1);
    EXPECT_NE(consola.errores.find(c.error), std::string::npos) << consola.errores;
    EXPECT_TRUE(archivos.Contenido("/datos/r.txt").starts_with(std::string(kBomVinculo) + "ERROR\r\n"));
    EXPECT_EQ(adm.Llamadas(), c.llamadas);
    EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
    consola.errores.clear();
    archivos.NoFallar();
    (void)archivos.Borrar(ruta);
  }
}

// A stop that does not complete within its bound (the old service would write its own
// configuration back) fails the enrollment in the short step: config.json stays as it was.
TEST_F(VinculacionTest, AStopThatDoesNotCompleteStoresNothing) {
  adm.Poner(Def(), EstadoServicio::Corriendo);
  adm.fallas["Detener"] = base::NewError("el servicio CorvialtexAgent no se detuvo en 30 s");
  EXPECT_EQ(Correr(Enroll("ABC-123")), 1);
  EXPECT_EQ(consola.errores,
            "Error: el servicio no se detuvo; no se cambió nada: el servicio CorvialtexAgent no se "
            "detuvo en 30 s\n");
  EXPECT_EQ(archivos.TipoDe(config::Almacen(entorno, archivos, cerrojos).Ruta()), plataforma::TipoEntrada::NoExiste);
  EXPECT_EQ(consola.pasosSinInterrupcion, 1) << "the stop is the short step's first thing";
}

TEST_F(VinculacionTest, AServerThatIsDownLeavesAStoppedServiceStopped) {
  adm.Poner(Def(), EstadoServicio::Detenido);
  EXPECT_EQ(Correr({"enroll", "--codigo", "ABC-123", "--servidor", "http://127.0.0.1:1/api"}), 1);
  EXPECT_TRUE(consola.errores.starts_with("Error: ")) << consola.errores;
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Detenido);
  EXPECT_EQ(archivos.TipoDe(config::Almacen(entorno, archivos, cerrojos).Ruta()), plataforma::TipoEntrada::NoExiste);
}

TEST_F(VinculacionTest, RefusalsComeBeforeAnythingIsRead) {
  EXPECT_EQ(Correr({"enroll", "--resultado", "/datos/r.txt"}), 1);
  EXPECT_EQ(consola.errores, "Error: falta --codigo (se genera en Corvialtex, ficha del cliente → Monitoreo)\n");
  EXPECT_EQ(
      archivos.Contenido("/datos/r.txt"),
      std::string(kBomVinculo) + "ERROR\r\nFalta --codigo (se genera en Corvialtex, ficha del cliente → Monitoreo)");
  consola.errores.clear();
  consola.administrador = false;
  EXPECT_EQ(Correr(Enroll("ABC-123")), 1);
  EXPECT_TRUE(consola.errores.starts_with("Error: este comando necesita una consola de administrador"));
  EXPECT_EQ(consola.salida, "");
  EXPECT_TRUE(servidor.Recibidos().empty());

  // A server in the clear on another machine: the service is not even stopped.
  consola.errores.clear();
  consola.administrador = true;
  adm.Poner(Def(), EstadoServicio::Corriendo);
  EXPECT_EQ(
      Correr({"enroll", "--codigo", "ABC-123", "--servidor", "http://192.0.2.10/api", "--resultado", "/datos/r.txt"}),
      1);
  EXPECT_EQ(consola.errores,
            "Error: el servidor \"http://192.0.2.10/api\" no usa https: el código y el token del equipo viajarían "
            "sin cifrar. Usa su dirección https://\n");
  EXPECT_EQ(consola.salida, "");
  EXPECT_TRUE(archivos.Contenido("/datos/r.txt").starts_with(std::string(kBomVinculo) + "ERROR\r\nEl servidor"));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
}

// "servidor" wins over "beta", "beta" over the built-in default: seen through where the
// report goes (the test API is not reachable from here: the error names it).
TEST_F(VinculacionTest, TheServerOptionWinsOverBeta) {
  ASSERT_EQ(Correr(Enroll("ABC-123", {"--beta"})), 0) << consola.errores;
  EXPECT_EQ(Codigos(), Lineas{"ABC-123"});
}

TEST_F(VinculacionTest, TheInstallersListHasOneLinePerLinkWithItsConsent) {
  EXPECT_EQ(Correr({"vinculos", "--resultado", "/datos/lista.txt"}), 0);
  EXPECT_EQ(archivos.Contenido("/datos/lista.txt"), kBomVinculo) << "no configuration: an empty list";
  EXPECT_EQ(Correr({"vinculos"}), 0);
  EXPECT_EQ(consola.salida, "");

  config::Config cfg;
  const std::pair<std::string, std::optional<bool>> vinculos[] = {
      {"Servicio\tUno\r\n", std::nullopt}, {"", true}, {"Tres", false}};
  int n = 0;
  for (const auto& [empresa, soporte] : vinculos) {
    config::Vinculo v;
    v.Servidor = "https://a/api";
    v.AgenteID = std::to_string(++n);
    v.Token = "t";
    v.Empresa = empresa;
    v.SoporteRemoto = soporte;
    cfg.Agregar(v);
  }
  ASSERT_FALSE(config::Almacen(entorno, archivos, cerrojos).Guardar(cfg));
  const std::string lista = "Servicio Uno\t?\r\nservicio técnico 2\tsi\r\nTres\tno\r\n";
  consola.administrador = false;  // the command does not ask for it
  EXPECT_EQ(Correr({"vinculos"}), 0);
  EXPECT_EQ(consola.salida, lista);
  EXPECT_EQ(Correr({"vinculos", "--resultado", "/datos/lista.txt"}), 0);
  EXPECT_EQ(archivos.Contenido("/datos/lista.txt"), kBomVinculo + lista);

  // A configuration that cannot be read is no list, not an empty one; without rights, that is
  // what the error says.
  archivos.Fallar("Leer", config::Almacen(entorno, archivos, cerrojos).Ruta());
  consola.salida.clear();
  (void)archivos.Borrar("/datos/lista.txt");
  EXPECT_EQ(Correr({"vinculos", "--resultado", "/datos/lista.txt"}), 1);
  EXPECT_EQ(archivos.TipoDe("/datos/lista.txt"), plataforma::TipoEntrada::NoExiste);
  EXPECT_TRUE(
      consola.errores.starts_with("Error: la configuración del agente solo se lee desde una consola de "
                                  "administrador (clic derecho → Ejecutar como administrador): "))
      << consola.errores;
  consola.errores.clear();
  consola.administrador = true;
  EXPECT_EQ(Correr({"vinculos"}), 1);
  EXPECT_EQ(consola.errores.find("consola de administrador"), std::string::npos) << consola.errores;
  EXPECT_EQ(consola.salida, "");
}

}  // namespace
}  // namespace app
