// The printer protocols through Winsock and WinHTTP, against the same loopback peers as the
// host tests (net-snmp's snmpd and CUPS's ippeveprinter on the Linux side).
#include <gtest/gtest.h>

#include <fstream>

#include "collector/impresoras_red.h"
#include "contratos/par_http.h"
#include "pares/http_anotado.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/udp_windows.h"
#include "windows/pares_windows.h"

namespace collector {
namespace {

using std::chrono::milliseconds;

using pares_windows::PuertoPar;

TEST(ImpresorasWindowsTest, SnmpOverWinsock) {
  const std::uint16_t puerto = PuertoPar("snmp");
  ASSERT_NE(puerto, 0) << "los pares no están en marcha (ctest los arranca)";
  plataforma::windows::UdpWindows udp;
  auto [mapa, err] = snmpConsultar(udp, "127.0.0.1", {.puerto = puerto});
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(mapa, (MapaSNMP{{std::string(kOidContadorPaginas), "10103857"},
                            {std::string(kOidNumeroSerie), "SN-PRUEBA-42"},
                            {std::string(kOidDescripcion), "ACME Laser 9 (SNMP)"}}));
}

TEST(ImpresorasWindowsTest, SnmpDeadlineOverWinsock) {
  // A port where nobody answers: two waits, then the read error.
  plataforma::windows::UdpWindows udp;
  const auto inicio = std::chrono::steady_clock::now();
  auto [mapa, err] = snmpConsultar(udp, "127.0.0.1", {.puerto = 9, .espera = milliseconds(300)});
  EXPECT_TRUE(err);
  EXPECT_TRUE(mapa.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, milliseconds(3000));
}

TEST(ImpresorasWindowsTest, IppOverWinHttpWithoutCertificateChecks) {
  const std::uint16_t puerto = PuertoPar("ipp");
  ASSERT_NE(puerto, 0);
  plataforma::windows::ClienteHttpWinHttp real;
  pares::HttpAnotado http(real);
  auto [a, err] = ippConsultar(http, "127.0.0.1", {.puerto = puerto});
  ASSERT_FALSE(err) << err.Mensaje();
  // The https URL answered: WinHTTP took the printer's self-signed certificate.
  const std::vector<std::pair<std::string, int>> notas = {
      {"https://127.0.0.1:" + std::to_string(puerto) + "/ipp/print", 200}};
  EXPECT_EQ(http.Notas(), notas) << (http.Errores().empty() ? "" : http.Errores().front());
  EXPECT_EQ(a["printer-make-and-model"], std::vector<std::string>{"ACME Laser 9"});
  Impresora p;
  aplicarIPP(a, p);
  EXPECT_EQ(p.Fabricante, "ACME");
  EXPECT_EQ(p.Tintas.size(), 2U);
}

// The loopback peer's printer closes before its whole answer came: the attributes that came
// still give the printer's data (the peer has no TLS, so the second URL answers).
TEST(ImpresorasWindowsTest, IppAnswerCutAfterItsAttributesOverWinHttp) {
  const contratos::PuertosHttp puertos = contratos::PuertosParHttp();
  ASSERT_NE(puertos.http, 0);
  plataforma::windows::ClienteHttpWinHttp real;
  pares::HttpAnotado http(real);
  auto [a, err] = ippConsultar(http, "127.0.0.1", {.puerto = puertos.http});
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(http.Notas().back(),
            std::make_pair("http://127.0.0.1:" + std::to_string(puertos.http) + "/ipp/print", 200));
  Impresora p;
  aplicarIPP(a, p);
  EXPECT_EQ(p.Modelo, "Cortada 1");
  ASSERT_EQ(p.Tintas.size(), 1U);
  EXPECT_EQ(p.Tintas[0].Nivel, 7);
  EXPECT_EQ(p.Error, "POCO_TONER");
  EXPECT_EQ(p.ContadorPaginas, 4321);
}

TEST(ImpresorasWindowsTest, EnrichmentWithTheRealClients) {
  const std::uint16_t snmp = PuertoPar("snmp");
  const std::uint16_t ipp = PuertoPar("ipp");
  ASSERT_NE(snmp, 0);
  RedImpresoras red =
      redImpresoras(std::make_shared<plataforma::windows::ClienteHttpWinHttp>(),
                    std::make_shared<plataforma::windows::UdpWindows>(), {.puerto = ipp}, {.puerto = snmp});
  std::vector<Impresora> lista = {{.Nombre = "Oficina", .Puerto = "IP_127.0.0.1", .EnRed = true},
                                  {.Nombre = "USB", .Driver = "ACME LASER 9", .Puerto = "USB001"}};
  completarImpresorasRed(red, lista, {{0, "127.0.0.1"}});
  EXPECT_EQ(lista[0].IP, "127.0.0.1");
  EXPECT_EQ(lista[0].Modelo, "ACME Laser 9");
  EXPECT_EQ(lista[0].Serie, "SN-PRUEBA-42");
  EXPECT_EQ(lista[0].ContadorPaginas, 10103857);
  EXPECT_EQ(lista[1].DatosDe, "Oficina");
}

}  // namespace
}  // namespace collector
