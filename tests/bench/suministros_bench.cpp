// What reading a printer's supplies over SNMP costs, in process, against snmpd serving the
// recordings of real printers (the peer "grabaciones" of tests/pares): for each recording,
// the supplies read, the requests answered (round trips), the datagrams sent and the mean
// time of one reading, by GETBULK (v2c) and by GETNEXT (as for a v1 agent). Run by hand:
//   tests/pares/iniciar.sh grabaciones build/host/bench-grabaciones
//   build/host/tests/bench/corvialtex_bench_suministros build/host/bench-grabaciones \
//       ../shared/impresoras-reales/grabaciones [REPETICIONES]
//   tests/pares/detener.sh build/host/bench-grabaciones
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collector/suministros_snmp.h"
#include "plataforma/posix/udp_posix.h"

namespace fs = std::filesystem;

namespace {

struct Medida {
  collector::LecturaSuministros lectura;
  double ms = 0;
  bool ok = false;
};

Medida medir(plataforma::Udp& udp, std::uint16_t puerto, int version, long repeticiones) {
  Medida m;
  const auto inicio = std::chrono::steady_clock::now();
  for (long i = 0; i < repeticiones; ++i) {
    auto [lectura, err] = collector::SnmpSuministros(udp, "127.0.0.1", {.puerto = puerto}, version,
                                                     std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (err) {
      std::fprintf(stderr, "error: %s\n", err.Mensaje().c_str());
      return m;
    }
    m.lectura = std::move(lectura);
  }
  const std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - inicio;
  m.ms = total.count() / double(repeticiones);
  m.ok = true;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("uso: corvialtex_bench_suministros DIR_DEL_PAR DIR_GRABACIONES [REPETICIONES]\n", stderr);
    return 2;
  }
  const fs::path par = argv[1];
  const fs::path grabaciones = argv[2];
  const long repeticiones = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 50;
  std::uint16_t puerto = 0;
  {
    std::ifstream f(par / "puerto");
    int p = 0;
    f >> p;
    puerto = static_cast<std::uint16_t>(p);
  }
  if (puerto == 0) {
    std::fputs("el par grabaciones no está en marcha en ese directorio\n", stderr);
    return 2;
  }
  std::vector<fs::path> archivos;
  for (const auto& e : fs::directory_iterator(grabaciones)) {
    if (e.path().extension() == ".snmprec") archivos.push_back(fs::absolute(e.path()));
  }
  std::sort(archivos.begin(), archivos.end());

  plataforma::posix::UdpPosix udp;
  std::printf("%-24s %5s | %6s %6s %9s | %6s %6s %9s\n", "grabación", "tintas", "bulk:ida", "envíos", "ms", "next:ida",
              "envíos", "ms");
  for (const fs::path& g : archivos) {
    {
      std::ofstream f(par / "actual.nuevo");
      f << g.string() << "\n";
    }
    fs::rename(par / "actual.nuevo", par / "actual");
    (void)medir(udp, puerto, collector::kSnmpV2c, 1);  // the responder reads the recording
    const Medida bulk = medir(udp, puerto, collector::kSnmpV2c, repeticiones);
    const Medida next = medir(udp, puerto, collector::kSnmpV1, repeticiones);
    if (!bulk.ok || !next.ok) return 1;
    std::printf("%-24s %5zu | %6d %6d %9.3f | %6d %6d %9.3f\n", g.stem().string().c_str(), bulk.lectura.tintas.size(),
                bulk.lectura.pedidos, bulk.lectura.envios, bulk.ms, next.lectura.pedidos, next.lectura.envios, next.ms);
  }
  return 0;
}
