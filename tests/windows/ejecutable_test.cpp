// The real corvialtex-agent.exe, started as a customer's installer or a technician would:
// separate standard output and error through pipes, exit code checked.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "plataforma/windows/procesos_windows.h"

namespace {

using plataforma::PedidoProceso;
using plataforma::ResultadoProceso;

std::string Leer(const std::string& nombre) {
  std::ifstream f(std::string(CORVIALTEX_FIXTURES) + "/" + nombre, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

ResultadoProceso Correr(std::vector<std::string> argumentos) {
  plataforma::windows::ProcesosWindows procesos;
  PedidoProceso pedido{CORVIALTEX_EXE, std::move(argumentos), std::chrono::minutes(2), true};
  auto [r, err] = procesos.Ejecutar(pedido);
  EXPECT_FALSE(err) << err.Mensaje();
  EXPECT_FALSE(r.tiempoAgotado);
  return r;
}

TEST(EjecutableTest, HelpIsTheUsageTextByteForByte) {
  for (const char* palabra : {"help", "-h", "--help"}) {
    const ResultadoProceso r = Correr({palabra, "extra"});
    EXPECT_EQ(r.codigoSalida, 0) << palabra;
    EXPECT_EQ(r.salida, Leer("ayuda.txt")) << palabra;
    EXPECT_EQ(r.errores, "") << palabra;
  }
}

TEST(EjecutableTest, VersionLine) {
  const ResultadoProceso r = Correr({"version"});
  EXPECT_EQ(r.codigoSalida, 0);
  EXPECT_EQ(r.salida, "0.7.0 (servidor por defecto: https://beta.corvialtex.com/api)\n");
  EXPECT_EQ(r.errores, "");
}

TEST(EjecutableTest, UnknownWordFailsOnStandardErrorOnly) {
  // A word with accents checks that arguments reach the agent as UTF-8, not the ANSI page.
  const ResultadoProceso r = Correr({"Versión"});
  EXPECT_EQ(r.codigoSalida, 1);
  EXPECT_EQ(r.salida, "");
  EXPECT_EQ(r.errores, "Error: comando desconocido \"Versión\"\n\n" + Leer("ayuda.txt"));
}

TEST(EjecutableTest, CollectPrintsOneIndentedReportWithEveryKeyInOrder) {
  const ResultadoProceso r = Correr({"collect"});
  EXPECT_EQ(r.codigoSalida, 0) << r.errores;
  ASSERT_TRUE(r.salida.ends_with("\n}\n"));
  const auto reporte = nlohmann::ordered_json::parse(r.salida);
  std::vector<std::string> claves;
  for (const auto& [clave, valor] : reporte.items()) claves.push_back(clave);
  EXPECT_EQ(claves,
            (std::vector<std::string>{"version", "agenteVersion", "tomadoEn", "equipo", "sistema", "cpu", "memoria",
                                      "discos", "volumenes", "bateria", "red", "impresoras", "seguridad", "errores"}));
  EXPECT_EQ(reporte["version"], 1);
  EXPECT_EQ(reporte["agenteVersion"], "0.7.0");
  EXPECT_TRUE(reporte["tomadoEn"].get<std::string>().ends_with("Z"));
  EXPECT_FALSE(reporte["equipo"]["hostname"].get<std::string>().empty());
  // Indented with two blanks, no prefix.
  EXPECT_TRUE(r.salida.starts_with("{\n  \"version\": 1,\n  \"agenteVersion\": \"0.7.0\",\n"));
}

}  // namespace
