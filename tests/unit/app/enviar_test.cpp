// The "send" command: one report to every link, now.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/agente.h"
#include "app/comandos.h"
#include "config/config.h"
#include "fakes/consola_falsa.h"
#include "fakes/entorno_falso.h"
#include "fakes/reloj_falso.h"
#include "fakes/sistema_falso.h"
#include "fakes/wmi_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "servidor_dev.h"
#include "unit/comun/dir_temporal.h"
#include "unit/comun/http_prueba.h"

namespace app {
namespace {

std::string Leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct EnviarTest : ::testing::Test {
  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "recibidos", std::chrono::milliseconds(100)}};
  fakes::ConsolaFalsa consola;
  fakes::InfoSistemaFalsa sistema;
  fakes::EntornoFalso entorno;
  plataforma::posix::ArchivosPosix archivos;
  config::Almacen almacen{entorno, archivos};
  std::shared_ptr<fakes::RelojFalso> reloj = std::make_shared<fakes::RelojFalso>();
  fakes::WmiFalso wmi;  // nothing prepared: the report goes out with its sections' error lines
  Plataforma plataforma{consola, sistema, reloj, wmi};

  void SetUp() override {
    ASSERT_FALSE(servidor.Iniciar());
    entorno.variables["ProgramData"] = tmp.ruta().string();
    plataforma.entorno = &entorno;
    plataforma.archivos = &archivos;
    plataforma.http = pruebas::NuevoHttp();
    consola.administrador = true;
  }
  void Vincular(const std::string& id, const std::string& url, const std::string& empresa = "") {
    auto [cfg, err] = almacen.Cargar();
    auto v = std::make_shared<config::Vinculo>();
    v->Servidor = url;
    v->AgenteID = id;
    v->Token = "tok-" + id;
    v->Empresa = empresa;
    cfg.Agregar(v);
    ASSERT_FALSE(almacen.Guardar(cfg));
    servidor.AgregarAgente({id, v->Token, "", 0, std::nullopt, false, {}});
  }
  int Correr() {
    const std::vector<std::string> args = {"send", "sobra"};
    return principal(plataforma, args);
  }
};

TEST_F(EnviarTest, RefusedWithoutAnAdministratorConsoleBeforeReadingAnything) {
  consola.administrador = false;
  EXPECT_EQ(Correr(), 1);
  EXPECT_EQ(consola.errores,
            "Error: este comando necesita una consola de administrador (clic derecho → Ejecutar como "
            "administrador)\n");
  EXPECT_EQ(consola.salida, "");
  EXPECT_FALSE(std::filesystem::exists(almacen.Dir()));
}

TEST_F(EnviarTest, WithoutLinksNothingIsSent) {
  EXPECT_EQ(Correr(), 1);
  EXPECT_EQ(consola.errores, "Error: el agente no está vinculado: corre `corvialtex-agent enroll`\n");
  EXPECT_EQ(consola.salida, "");
  EXPECT_TRUE(servidor.Recibidos().empty());
}

TEST_F(EnviarTest, SendsToEveryLinkAndSaysSo) {
  Vincular("1", servidor.Url());
  Vincular("2", servidor.Url() + "/");
  EXPECT_EQ(Correr(), 0) << consola.errores;
  EXPECT_EQ(consola.salida, "Reporte enviado a 2 servicio(s) técnico(s).\n");
  EXPECT_EQ(consola.errores, "");
  EXPECT_EQ(servidor.Reportes("1").size(), 1U);
  EXPECT_EQ(servidor.Reportes("2").size(), 1U);
}

TEST_F(EnviarTest, OneServerDownFailsTheCommandAndItsReportWaitsForTheNextSend) {
  servidor_dev::Servidor segundo({0, tmp.ruta() / "recibidos2", std::chrono::milliseconds(100)});
  ASSERT_FALSE(segundo.Iniciar());
  const int puerto = segundo.Puerto();
  const std::string url = segundo.Url();
  segundo.Detener();
  Vincular("1", url, "Caído");
  Vincular("2", servidor.Url(), "Vivo");
  servidor.Forzar("reporte", {422, "", {}, 1});  // the live one refuses its report: a log line on stdout

  EXPECT_EQ(Correr(), 1);
  EXPECT_TRUE(consola.errores.starts_with("Error: Caído: enviar (1 en cola): ")) << consola.errores;
  EXPECT_EQ(consola.errores.find("tok-"), std::string::npos);
  EXPECT_TRUE(consola.salida.starts_with("[Vivo] ")) << consola.salida;
  EXPECT_NE(consola.salida.find(": el servidor rechazó el reporte (422)\n"), std::string::npos);
  EXPECT_EQ(consola.salida.find("Reporte enviado"), std::string::npos);
  EXPECT_EQ(agent::EnCola(almacen, *almacen.Cargar().valor.Vinculos[0]), 1);

  servidor_dev::Servidor vuelve({puerto, tmp.ruta() / "recibidos2", std::chrono::milliseconds(100)});
  ASSERT_FALSE(vuelve.Iniciar());
  vuelve.AgregarAgente({"1", "tok-1", "", 0, std::nullopt, false, {}});
  consola.salida.clear();
  consola.errores.clear();
  reloj->Avanzar(std::chrono::minutes(15));
  EXPECT_EQ(Correr(), 0) << consola.errores;
  EXPECT_EQ(consola.salida, "Reporte enviado a 2 servicio(s) técnico(s).\n");
  const auto entregados = vuelve.Reportes("1");
  ASSERT_EQ(entregados.size(), 2U);
  EXPECT_NE(Leer(entregados[0]).find("\"tomadoEn\":\"2023-11-14T22:13:20Z\""), std::string::npos);
  EXPECT_EQ(agent::EnCola(almacen, *almacen.Cargar().valor.Vinculos[0]), 0);
}

}  // namespace
}  // namespace app
