// One printer query as a whole process, to time it beside net-snmp's snmpget and CUPS's
// ipptool asking the same thing:  consulta_impresora snmp|ipp ADDRESS PORT [REPETITIONS]
// With repetitions, it also asks that many more times in the same process and prints the
// mean time of one query to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "collector/ipp.h"
#include "collector/snmp.h"
#include "plataforma/posix/http_curl.h"
#include "plataforma/posix/udp_posix.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("uso: consulta_impresora snmp|ipp DIRECCION PUERTO [REPETICIONES]\n", stderr);
    return 2;
  }
  const std::string protocolo = argv[1];
  const std::string direccion = argv[2];
  const auto puerto = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10));
  if (argc == 5) {
    const long n = std::strtol(argv[4], nullptr, 10);
    plataforma::posix::UdpPosix udp;
    plataforma::posix::ClienteHttpCurl http;
    const auto inicio = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
      const bool ok = protocolo == "snmp" ? !collector::SnmpConsultar(udp, direccion, {.puerto = puerto}).error
                                          : !collector::IppConsultar(http, direccion, {.puerto = puerto}).error;
      if (!ok) return 1;
    }
    const std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - inicio;
    std::fprintf(stderr, "agent %s in one process: %.3f ms/query\n", protocolo.c_str(), total.count() / double(n));
  }
  if (protocolo == "snmp") {
    plataforma::posix::UdpPosix udp;
    auto [mapa, err] = collector::SnmpConsultar(udp, direccion, {.puerto = puerto});
    if (err) {
      std::fprintf(stderr, "%s\n", err.Mensaje().c_str());
      return 1;
    }
    for (const auto& [oid, valor] : mapa) std::printf("%s = %s\n", oid.c_str(), valor.c_str());
    return 0;
  }
  plataforma::posix::ClienteHttpCurl http;
  auto [atributos, err] = collector::IppConsultar(http, direccion, {.puerto = puerto});
  if (err) {
    std::fprintf(stderr, "%s\n", err.Mensaje().c_str());
    return 1;
  }
  std::printf("%zu atributos\n", atributos.size());
  return 0;
}
