/*
 * Runs the SNMP query over real UDP sockets, against the snmpd that CTest starts and against local
 * ports that stay silent or closed. The first test carries the returned map on into a printer
 * record. The others need no started peer and check how failures surface.
 */
#include <gtest/gtest.h>

#include "collector/snmp.h"
#include "pares.h"
#include "plataforma/posix/udp_posix.h"

namespace collector {
namespace {

using std::chrono::milliseconds;

TEST(SnmpParTest, ReadsThePrinterObjectsFromSnmpd) {
  const std::uint16_t puerto = pares::Puerto("snmp");
  ASSERT_NE(puerto, 0) << "los pares no están en marcha (ctest los arranca)";
  plataforma::posix::UdpPosix udp;
  auto [mapa, err] = snmpConsultar(udp, "127.0.0.1", {.puerto = puerto});
  ASSERT_FALSE(err) << err.Mensaje();
  // Comparing the whole map makes an extra object fail too; the page count is still text here and
  // becomes a number in aplicarSNMP.
  EXPECT_EQ(mapa, (MapaSNMP{{std::string(kOidContadorPaginas), "10103857"},
                            {std::string(kOidNumeroSerie), "SN-PRUEBA-42"},
                            {std::string(kOidDescripcion), "ACME Laser 9 (SNMP)"}}));
  Impresora p;
  aplicarSNMP(mapa, p);
  EXPECT_EQ(p.Serie, "SN-PRUEBA-42");
  EXPECT_EQ(p.ContadorPaginas, 10103857);
  EXPECT_EQ(p.Modelo, "ACME Laser 9 (SNMP)");
}

TEST(SnmpParTest, ASilentAgentCostsTwoWaitsAndGivesTheReadError) {
  pares::ImpresoraMuda muda("127.0.0.1");
  plataforma::posix::UdpPosix udp;
  const auto inicio = std::chrono::steady_clock::now();
  auto [mapa, err] = snmpConsultar(udp, "127.0.0.1", {.puerto = muda.puertoUdp, .espera = milliseconds(300)});
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  EXPECT_EQ(err.Mensaje(), "udp 127.0.0.1:" + std::to_string(muda.puertoUdp) + ": recibir: tiempo agotado");
  EXPECT_TRUE(mapa.empty());
  // Two waits of 300 ms give at least 600; with no upper bound, a slow machine still passes.
  EXPECT_GE(duracion, milliseconds(600));
  EXPECT_EQ(muda.datagramas, 2);
}

TEST(SnmpParTest, NoAgentOnThePortIsAReadErrorToo) {
  // Binding and closing at once yields a port number that was just free, with no listener.
  std::uint16_t libre = 0;
  ::close(pares::Enlazar("127.0.0.1", SOCK_DGRAM, libre));
  plataforma::posix::UdpPosix udp;
  auto [mapa, err] = snmpConsultar(udp, "127.0.0.1", {.puerto = libre, .espera = milliseconds(300)});
  EXPECT_TRUE(err);  // the port-unreachable answer surfaces as a read error
  EXPECT_TRUE(mapa.empty());
}

TEST(SnmpParTest, IPv6LoopbackAndUnresolvableNames) {
  plataforma::posix::UdpPosix udp;
  pares::ImpresoraMuda muda("127.0.0.1");
  // Connecting a UDP socket sends nothing, so no listener is needed on port 9.
  auto [c, err] = udp.Conectar("::1", 9, milliseconds(500));
  EXPECT_FALSE(err) << err.Mensaje();
  // The .invalid domain is reserved, so this name cannot resolve.
  auto [c2, err2] = udp.Conectar("nombre-que-no-existe.invalid", 161, milliseconds(2000));
  EXPECT_TRUE(err2);
  EXPECT_NE(err2.Mensaje().find("udp nombre-que-no-existe.invalid:161: resolver"), std::string::npos) << err2.Mensaje();
}

}  // namespace
}  // namespace collector
