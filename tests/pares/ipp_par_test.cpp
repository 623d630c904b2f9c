#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "collector/impresoras_red.h"
#include "collector/ipp.h"
#include "http_anotado.h"
#include "pares.h"
#include "plataforma/posix/http_curl.h"
#include "plataforma/posix/udp_posix.h"

namespace collector {
namespace {

using std::chrono::milliseconds;

TEST(IppParTest, GetPrinterAttributesFromIppeveprinterOverTls) {
  const std::uint16_t puerto = pares::Puerto("ipp");
  ASSERT_NE(puerto, 0) << "los pares no están en marcha (ctest los arranca)";
  plataforma::posix::ClienteHttpCurl real;
  pares::HttpAnotado http(real);
  auto [a, err] = ippConsultar(http, "127.0.0.1", {.puerto = puerto});
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(a["printer-make-and-model"], std::vector<std::string>{"ACME Laser 9"});
  EXPECT_EQ(a["marker-levels"], (std::vector<std::string>{"45", "-3"}));
  // The first URL, over TLS with the printer's self-signed certificate, is the one that answered.
  const std::vector<std::pair<std::string, int>> notas = {
      {"https://127.0.0.1:" + std::to_string(puerto) + "/ipp/print", 200}};
  EXPECT_EQ(http.Notas(), notas);

  Impresora p{.Error = "POCO_PAPEL"};
  aplicarIPP(a, p);
  EXPECT_EQ(p.Modelo, "ACME Laser 9");
  EXPECT_EQ(p.Fabricante, "ACME");
  EXPECT_EQ(p.Firmware, "4.2.1");
  ASSERT_EQ(p.Tintas.size(), 2U);
  EXPECT_EQ(p.Tintas[0].Nombre, "Black Toner");
  EXPECT_EQ(p.Tintas[0].Color, "#000000");
  EXPECT_EQ(p.Tintas[0].Tipo, "toner");
  EXPECT_EQ(p.Tintas[0].Nivel, 45);
  EXPECT_EQ(p.Tintas[0].Bajo, 10);
  EXPECT_EQ(p.Tintas[1].Nivel, -3);
  EXPECT_EQ(p.Tintas[1].Bajo, 15);
  EXPECT_EQ(p.Error, "POCO_PAPEL");
}

TEST(IppParTest, IPv6LoopbackInBrackets) {
  const std::uint16_t puerto = pares::Puerto("ipp");
  ASSERT_NE(puerto, 0);
  plataforma::posix::ClienteHttpCurl http;
  auto [a, err] = ippConsultar(http, "::1", {.puerto = puerto});
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(a["printer-make-and-model"], std::vector<std::string>{"ACME Laser 9"});
}

TEST(IppParTest, NothingListeningGivesTheLastTransportError) {
  std::uint16_t libre = 0;
  ::close(pares::Enlazar("127.0.0.1", SOCK_STREAM, libre));
  plataforma::posix::ClienteHttpCurl http;
  auto [a, err] = ippConsultar(http, "127.0.0.1", {.puerto = libre});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Mensaje().find("http://127.0.0.1:" + std::to_string(libre) + "/ipp"), std::string::npos)
      << err.Mensaje();
}

// Two printers at once: one on the real peers, one that takes every request and never
// answers. The enrichment returns at its deadline with the first one's data and the silent
// one as the inventory built it.
TEST(ImpresorasRedParTest, TheDeadlineLeavesASilentPrinterUnchanged) {
  const std::uint16_t snmp = pares::Puerto("snmp");
  const std::uint16_t ipp = pares::Puerto("ipp");
  ASSERT_NE(snmp, 0);
  std::optional<pares::ImpresoraMuda> muda(std::in_place, "127.0.0.2");
  auto http = std::make_shared<plataforma::posix::ClienteHttpCurl>();
  auto udp = std::make_shared<plataforma::posix::UdpPosix>();
  const RedImpresoras real = redImpresoras(http, udp, {.puerto = ipp}, {.puerto = snmp});
  const RedImpresoras muda_ = redImpresoras(http, udp, {.puerto = muda->puertoTcp}, {.puerto = muda->puertoUdp});
  RedImpresoras red;
  red.plazo = milliseconds(2500);
  red.ipp = [real, muda_](const std::string& dir) { return dir == "127.0.0.1" ? real.ipp(dir) : muda_.ipp(dir); };
  red.snmp = [real, muda_](const std::string& dir) { return dir == "127.0.0.1" ? real.snmp(dir) : muda_.snmp(dir); };

  std::vector<Impresora> lista = {
      {.Nombre = "Oficina", .Puerto = "IP_127.0.0.1", .EnRed = true, .Estado = "LISTA"},
      {.Nombre = "Muda", .Puerto = "IP_127.0.0.2", .EnRed = true, .Estado = "LISTA", .Error = "SIN_PAPEL"},
      {.Nombre = "USB", .Driver = "acme laser 9", .Puerto = "USB001", .Estado = "LISTA"},
  };
  const long usos = http.use_count();  // the printer tasks' copies of the queries come on top
  const auto inicio = std::chrono::steady_clock::now();
  completarImpresorasRed(red, lista, {{0, "127.0.0.1"}, {1, "127.0.0.2"}});
  const auto duracion = std::chrono::steady_clock::now() - inicio;

  EXPECT_GE(duracion, milliseconds(2500));
  EXPECT_LT(duracion, milliseconds(4000));
  EXPECT_GE(muda->datagramas, 1);
  EXPECT_GE(muda->aceptadas, 1);

  EXPECT_EQ(lista[0].IP, "127.0.0.1");
  EXPECT_EQ(lista[0].Modelo, "ACME Laser 9");
  EXPECT_EQ(lista[0].Serie, "SN-PRUEBA-42");
  EXPECT_EQ(lista[0].ContadorPaginas, 10103857);
  EXPECT_EQ(lista[0].Tintas.size(), 2U);

  EXPECT_EQ(lista[1].IP, "");
  EXPECT_EQ(lista[1].Modelo, "");
  EXPECT_EQ(lista[1].Error, "SIN_PAPEL");

  EXPECT_EQ(lista[2].DatosDe, "Oficina");
  EXPECT_EQ(lista[2].Serie, "SN-PRUEBA-42");
  EXPECT_EQ(lista[2].IP, "");

  // The silent printer's task goes on by itself and lets go of the clients it shares when
  // its own time-outs end; it never touches the list again.
  const std::vector<Impresora> vista = lista;
  EXPECT_GT(http.use_count(), usos);  // the silent printer's task still runs
  muda.reset();                       // its connections now fail at once; the SNMP waits still run out
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (http.use_count() > usos && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(http.use_count(), usos);
  EXPECT_EQ(lista.size(), vista.size());
  for (std::size_t i = 0; i < lista.size(); ++i) EXPECT_EQ(AJson(lista[i]), AJson(vista[i]));
}

}  // namespace
}  // namespace collector
