// Whole-process figures of report delivery:
//   1. the size of a typical report, plain and gzip-compressed, and the compression time;
//   2. the time to drain a queue of 50 reports to the development server over loopback HTTP,
//      with the product's HTTP client, and the process's peak memory.
// Usage: corvialtex_bench_entrega [rondas]   (prints one line per figure)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "agent/agente.h"
#include "base/json.h"
#include "base/json_leer.h"
#include "client/gzip.h"
#include "config/config.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "plataforma/posix/http_curl.h"
#include "servidor_dev.h"
#include "support/archivos.h"
#include "support/dir_temporal.h"

namespace {

using Reloj = std::chrono::steady_clock;

// A PC as a shop meets it: two disks, three volumes, four network adapters, three printers,
// two memory modules (the complete fixture has one or two of each).
std::string ReporteTipico() {
  auto [j, err] = base::json::Parsear(pruebas::LeerFixture("reporte_completo.json"));
  if (err) {
    std::fprintf(stderr, "%s\n", err.Mensaje().c_str());
    std::exit(1);
  }
  auto multiplicar = [](base::Json& lista, std::size_t n) {
    const base::Json uno = lista.at(0);
    while (lista.size() < n) lista.push_back(uno);
  };
  multiplicar(j["discos"], 2);
  multiplicar(j["volumenes"], 3);
  multiplicar(j["red"], 4);
  multiplicar(j["impresoras"], 3);
  multiplicar(j["memoria"]["modulos"], 2);
  return base::CodificarJSON(j, base::EstiloJSON::Compacto).valor;
}

}  // namespace

int main(int argc, char** argv) {
  const int rondas = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string reporte = ReporteTipico();

  const auto t0 = Reloj::now();
  std::string comprimido;
  for (int i = 0; i < 100; ++i) comprimido = client::Comprimir(reporte).valor;
  const double usGzip = std::chrono::duration<double, std::micro>(Reloj::now() - t0).count() / 100;
  std::printf("reporte típico: %zu bytes JSON, %zu bytes gzip (%.1f %%), %.0f µs por compresión\n", reporte.size(),
              comprimido.size(), 100.0 * static_cast<double>(comprimido.size()) / static_cast<double>(reporte.size()),
              usGzip);

  const pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor({0, {}, std::chrono::milliseconds(100)});  // keeps no files
  if (servidor.Iniciar()) return 1;
  servidor.AgregarAgente({"1", "token-bench", "", 0, std::nullopt, false, {}});
  fakes::EntornoFalso entorno;
  entorno.variables["ProgramData"] = tmp.ruta().string();
  plataforma::posix::ArchivosPosix archivos;
  fakes::CerrojosFalsos cerrojos;
  const config::Almacen almacen(entorno, archivos, cerrojos);
  const agent::Dependencias deps{almacen, std::make_shared<plataforma::posix::ClienteHttpCurl>(), nullptr};
  config::Vinculo v;
  v.Servidor = servidor.Url();
  v.AgenteID = "1";
  v.Token = "token-bench";
  const auto agente = agent::Agente::Nuevo(
      deps, v, std::make_shared<config::ConfigCompartida>(almacen, config::Config{}), nullptr, "0.7.0", base::Log());

  double mejor = 1e300;
  double total = 0;
  for (int r = 0; r < rondas; ++r) {
    for (int i = 0; i < 50; ++i) {
      (void)agent::Encolar(almacen, v, reporte, base::Instante::DesdeUnix(1741944615 + i, 0));
    }
    const auto inicio = Reloj::now();
    const base::Error err = agente->VaciarCola();
    const double ms = std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
    if (err || agent::EnCola(almacen, v) != 0) {
      std::fprintf(stderr, "vaciarCola: %s\n", err.Mensaje().c_str());
      return 1;
    }
    mejor = std::min(mejor, ms);
    total += ms;
  }
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  std::printf("cola de 50 reportes al servidor de desarrollo: %.1f ms la mejor de %d rondas, %.1f ms de media\n", mejor,
              rondas, total / rondas);
  std::printf("memoria máxima del proceso: %ld KiB\n", uso.ru_maxrss);
  servidor.Detener();
  return 0;
}
