// The real corvialtex-agent.exe, started as a customer's installer or a technician would:
// separate standard output and error through pipes, exit code checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/ajustes_compilacion.h"
#include "plataforma/windows/procesos_windows.h"
#include "support/archivos.h"

namespace {

using plataforma::PedidoProceso;
using plataforma::ResultadoProceso;

// Runs the agent to its end, waiting at most two minutes, and hands back its exit code and both
// outputs. The checks here are EXPECT because GoogleTest's ASSERT macros need a function that
// returns void, so a failed start is recorded and the caller still goes on with the result it
// gets.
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
    // The second word must change nothing: help wins whatever follows it.
    const ResultadoProceso r = Correr({palabra, "extra"});
    EXPECT_EQ(r.codigoSalida, 0) << palabra;
    EXPECT_EQ(r.salida, pruebas::LeerFixture("ayuda.txt")) << palabra;
    EXPECT_EQ(r.errores, "") << palabra;
  }
}

TEST(EjecutableTest, VersionLine) {
  const ResultadoProceso r = Correr({"version"});
  EXPECT_EQ(r.codigoSalida, 0);
  // The build settings decide the line: a production build (empty default) names the
  // production API.
  const std::string_view servidor =
      base::ajustes::kServidorPorDefecto.empty() ? base::ajustes::kApiProduccion : base::ajustes::kServidorPorDefecto;
  // Compared whole, so a missing final newline or one more line fails too.
  EXPECT_EQ(r.salida,
            std::string(base::ajustes::kVersionAgente) + " (servidor por defecto: " + std::string(servidor) + ")\n");
  EXPECT_EQ(r.errores, "");
}

TEST(EjecutableTest, UnknownWordFailsOnStandardErrorOnly) {
  // A word with accents checks that arguments reach the agent as UTF-8, not the ANSI page.
  const ResultadoProceso r = Correr({"Versión"});
  EXPECT_EQ(r.codigoSalida, 1);
  EXPECT_EQ(r.salida, "");
  // The same usage text that help prints, here after the error and a blank line, and on standard
  // error, so a program reading standard output gets nothing.
  EXPECT_EQ(r.errores, "Error: comando desconocido \"Versión\"\n\n" + pruebas::LeerFixture("ayuda.txt"));
}

TEST(EjecutableTest, CollectPrintsOneIndentedReportWithEveryKeyInOrder) {
  const ResultadoProceso r = Correr({"collect"});
  EXPECT_EQ(r.codigoSalida, 0) << r.errores;
  ASSERT_TRUE(r.salida.ends_with("\n}\n"));
  // ordered_json keeps the keys as they stand in the text; plain json would sort them by name and
  // hide a change of order.
  const auto reporte = nlohmann::ordered_json::parse(r.salida);
  std::vector<std::string> claves;
  for (const auto& [clave, valor] : reporte.items()) claves.push_back(clave);
  // Equality of the whole list also catches a missing, added or repeated section.
  EXPECT_EQ(claves,
            (std::vector<std::string>{"version", "agenteVersion", "tomadoEn", "equipo", "sistema", "cpu", "memoria",
                                      "discos", "volumenes", "bateria", "red", "impresoras", "seguridad", "errores"}));
  EXPECT_EQ(reporte["version"], 1);
  // Written out here and in the prefix below, not taken from kVersionAgente: a new version number
  // must be changed in both places.
  EXPECT_EQ(reporte["agenteVersion"], "0.7.0");
  EXPECT_TRUE(reporte["tomadoEn"].get<std::string>().ends_with("Z"));
  EXPECT_FALSE(reporte["equipo"]["hostname"].get<std::string>().empty());
  // Indented with two blanks, no prefix.
  EXPECT_TRUE(r.salida.starts_with("{\n  \"version\": 1,\n  \"agenteVersion\": \"0.7.0\",\n"));
}

TEST(EjecutableTest, CollectCarriesThisMachinesValues) {
  const ResultadoProceso r = Correr({"collect"});
  // Stops here on a failed run, since parsing an output that is not JSON throws.
  ASSERT_EQ(r.codigoSalida, 0) << r.errores;
  const auto j = nlohmann::json::parse(r.salida);

  const auto& equipo = j["equipo"];
  EXPECT_FALSE(equipo["fabricante"].get<std::string>().empty());
  EXPECT_FALSE(equipo["modelo"].get<std::string>().empty());
  EXPECT_FALSE(equipo["uuid"].get<std::string>().empty());
  const std::string tipo = equipo["tipo"];
  EXPECT_TRUE(tipo == "ESCRITORIO" || tipo == "LAPTOP" || tipo == "OTRO") << tipo;

  const auto& sistema = j["sistema"];
  for (const char* clave : {"nombre", "version", "build", "arquitectura"}) {
    EXPECT_FALSE(sistema[clave].get<std::string>().empty()) << clave;
  }
  EXPECT_TRUE(sistema["ultimoReinicio"].get<std::string>().ends_with("Z"));
  EXPECT_GT(sistema["uptimeSegundos"].get<std::uint64_t>(), 0U);

  const auto& cpu = j["cpu"];
  EXPECT_FALSE(cpu["modelo"].get<std::string>().empty());
  EXPECT_GE(cpu["nucleos"].get<std::int64_t>(), 1);
  // Threads may equal cores but not be fewer: 4 cores with 8 threads pass, 4 with 2 fail.
  EXPECT_GE(cpu["hilos"].get<std::int64_t>(), cpu["nucleos"].get<std::int64_t>());
  EXPECT_GT(cpu["mhz"].get<double>(), 0);
  const double uso = cpu["usoPorcentaje"];
  EXPECT_TRUE(uso >= 0 && uso <= 100) << uso;
  // 12.3 becomes 123 and passes; 12.34 becomes 123.4, which is 0.4 away from 123, and fails. The
  // tolerance is there because most decimals have no exact binary form.
  EXPECT_NEAR(uso * 10, std::round(uso * 10), 1e-6) << "one decimal";

  const auto& memoria = j["memoria"];
  EXPECT_GT(memoria["totalBytes"].get<std::uint64_t>(), 0U);
  EXPECT_LE(memoria["disponibleBytes"].get<std::uint64_t>(), memoria["totalBytes"].get<std::uint64_t>());
  EXPECT_FALSE(memoria["modulos"].empty());

  std::vector<std::string> unidades;
  for (const auto& v : j["volumenes"]) {
    unidades.push_back(v["unidad"]);
    EXPECT_GT(v["totalBytes"].get<std::uint64_t>(), 0U);
    EXPECT_FALSE(v["sistemaArchivos"].get<std::string>().empty());
  }
  EXPECT_NE(std::find(unidades.begin(), unidades.end(), "C:"), unidades.end());
  // Ordered as text, so "C:" comes before "D:".
  EXPECT_TRUE(std::is_sorted(unidades.begin(), unidades.end()));

  // Without this check an empty list would pass, as the loop below would have nothing to look at.
  ASSERT_FALSE(j["red"].empty());
  for (const auto& a : j["red"]) {
    EXPECT_FALSE(a["nombre"].get<std::string>().empty());
    EXPECT_FALSE(a["mac"].get<std::string>().empty());
  }

  // Wine has no Security Center or Defender, and no storage-management disks; nothing else
  // may fail.
  for (const std::string linea : j["errores"]) {
    // The antivirus message must match in full, the disk one only at its start, as its ending may
    // vary. An empty list passes as well.
    EXPECT_TRUE(linea == "seguridad: no se pudo leer el estado del antivirus" || linea.starts_with("discos: "))
        << linea;
  }
}

}  // namespace
