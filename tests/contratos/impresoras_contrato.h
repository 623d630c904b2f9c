// The printer protocols over a build's real UDP and HTTP clients, against the peers that CTest
// starts on loopback (tests/pares): net-snmp's snmpd, CUPS's ippeveprinter and the HTTP peer's
// printer that hangs up early; and against printers that never answer. Each test binary
// includes this once, instantiates the suite with its clients and defines PuertosParHttp.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collector/impresoras_red.h"
#include "collector/ipp.h"
#include "collector/snmp.h"
#include "contratos/par_http.h"
#include "plataforma/http.h"
#include "plataforma/udp.h"
#include "support/http_anotado.h"
#include "support/impresora_muda.h"
#include "support/pares.h"

namespace contratos {

// A build's clients, made anew for each test, and their name in the test names.
struct ClientesRed {
  std::string nombre;
  std::function<std::shared_ptr<plataforma::Udp>()> udp;
  std::function<std::shared_ptr<plataforma::ClienteHttp>()> http;
  // Whether the HTTP client reaches a URL whose host is an IPv6 address in brackets. Wine's
  // WinHttpCrackUrl takes "[" for the host of http://[::1]:631/ipp.
  bool urlsIPv6 = true;
};
inline void PrintTo(const ClientesRed& c, std::ostream* os) { *os << c.nombre; }

class ContratoImpresoras : public testing::TestWithParam<ClientesRed> {
 protected:
  void SetUp() override {
    snmp_ = pruebas::PuertoPar("snmp");
    ipp_ = pruebas::PuertoPar("ipp");
    ASSERT_NE(snmp_, 0) << "snmpd no está en marcha (ctest lo arranca)";
    ASSERT_NE(ipp_, 0) << "ippeveprinter no está en marcha (ctest lo arranca)";
    udp_ = GetParam().udp();
    http_ = GetParam().http();
  }

  std::uint16_t snmp_ = 0;
  std::uint16_t ipp_ = 0;
  std::shared_ptr<plataforma::Udp> udp_;
  std::shared_ptr<plataforma::ClienteHttp> http_;
};

using std::chrono::milliseconds;

TEST_P(ContratoImpresoras, SnmpReadsThePrinterObjectsFromSnmpd) {
  auto [mapa, err] = collector::SnmpConsultar(*udp_, "127.0.0.1", {.puerto = snmp_});
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(mapa, (collector::MapaSNMP{{std::string(collector::kOidContadorPaginas), "10103857"},
                                       {std::string(collector::kOidNumeroSerie), "SN-PRUEBA-42"},
                                       {std::string(collector::kOidDescripcion), "ACME Laser 9 (SNMP)"}}));
  collector::Impresora p;
  collector::AplicarSnmp(mapa, p);
  EXPECT_EQ(p.Serie, "SN-PRUEBA-42");
  EXPECT_EQ(p.ContadorPaginas, 10103857);
  EXPECT_EQ(p.Modelo, "ACME Laser 9 (SNMP)");
}

TEST_P(ContratoImpresoras, SnmpASilentAgentCostsTwoWaitsAndGivesTheReadError) {
  pruebas::ImpresoraMuda muda("127.0.0.1");
  const auto inicio = std::chrono::steady_clock::now();
  auto [mapa, err] =
      collector::SnmpConsultar(*udp_, "127.0.0.1", {.puerto = muda.puertoUdp, .espera = milliseconds(300)});
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  EXPECT_EQ(err.Mensaje(), "udp 127.0.0.1:" + std::to_string(muda.puertoUdp) + ": recibir: tiempo agotado");
  EXPECT_TRUE(mapa.empty());
  EXPECT_GE(duracion, milliseconds(600));
  EXPECT_EQ(muda.datagramas, 2);
}

TEST_P(ContratoImpresoras, SnmpNoAgentOnThePortIsAReadErrorToo) {
  const std::uint16_t libre = pruebas::PuertoLibre("127.0.0.1", SOCK_DGRAM);
  auto [mapa, err] = collector::SnmpConsultar(*udp_, "127.0.0.1", {.puerto = libre, .espera = milliseconds(300)});
  EXPECT_TRUE(err);  // the port-unreachable answer surfaces as a read error
  EXPECT_TRUE(mapa.empty());
}

// The first URL, over TLS with the printer's self-signed certificate, is the one that answers.
TEST_P(ContratoImpresoras, IppGetPrinterAttributesFromIppeveprinterOverTls) {
  pruebas::HttpAnotado http(*http_);
  auto [a, err] = collector::IppConsultar(http, "127.0.0.1", {.puerto = ipp_});
  ASSERT_FALSE(err) << err.Mensaje();
  const std::vector<std::pair<std::string, int>> notas = {
      {"https://127.0.0.1:" + std::to_string(ipp_) + "/ipp/print", 200}};
  EXPECT_EQ(http.Notas(), notas) << (http.Errores().empty() ? "" : http.Errores().front());
  EXPECT_EQ(a["printer-make-and-model"], std::vector<std::string>{"ACME Laser 9"});
  EXPECT_EQ(a["marker-levels"], (std::vector<std::string>{"45", "-3"}));

  collector::Impresora p{.Error = "POCO_PAPEL"};
  collector::AplicarIpp(a, p);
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

TEST_P(ContratoImpresoras, IppIPv6LoopbackInBrackets) {
  auto [a, err] = collector::IppConsultar(*http_, "::1", {.puerto = ipp_});
  if (!GetParam().urlsIPv6) {  // the query fails, naming the last URL it tried
    EXPECT_NE(err.Mensaje().find("http://[::1]:" + std::to_string(ipp_) + "/ipp:"), std::string::npos) << err.Mensaje();
    return;
  }
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(a["printer-make-and-model"], std::vector<std::string>{"ACME Laser 9"});
}

TEST_P(ContratoImpresoras, IppNothingListeningGivesTheLastTransportError) {
  const std::uint16_t libre = pruebas::PuertoLibre("127.0.0.1", SOCK_STREAM);
  auto [a, err] = collector::IppConsultar(*http_, "127.0.0.1", {.puerto = libre});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Mensaje().find("http://127.0.0.1:" + std::to_string(libre) + "/ipp"), std::string::npos)
      << err.Mensaje();
}

// A printer whose web server closes before the whole answer came: the attributes that came
// are the printer's data. The HTTP peer serves no TLS there, so the second URL answers.
TEST_P(ContratoImpresoras, IppAnAnswerCutAfterItsAttributesStillGivesThePrinter) {
  const PuertosHttp puertos = PuertosParHttp();
  ASSERT_NE(puertos.http, 0) << "the HTTP peer is not running";
  pruebas::HttpAnotado http(*http_);
  auto [a, err] = collector::IppConsultar(http, "127.0.0.1", {.puerto = puertos.http});
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(http.Notas().empty());
  EXPECT_EQ(http.Notas().back(),
            std::make_pair("http://127.0.0.1:" + std::to_string(puertos.http) + "/ipp/print", 200));
  collector::Impresora p;
  collector::AplicarIpp(a, p);
  EXPECT_EQ(p.Modelo, "Cortada 1");
  ASSERT_EQ(p.Tintas.size(), 1U);
  EXPECT_EQ(p.Tintas[0].Nombre, "Negro");
  EXPECT_EQ(p.Tintas[0].Nivel, 7);
  EXPECT_EQ(p.Alertas, std::vector<std::string>{"toner-low-warning"});
  EXPECT_EQ(p.Error, "POCO_TONER");
  EXPECT_EQ(p.ContadorPaginas, 4321);
  EXPECT_EQ(a.count("printer-info"), 0U);  // the attribute the cut went through
}

TEST_P(ContratoImpresoras, EnrichmentWithTheRealClients) {
  const collector::RedImpresoras red = collector::NuevaRedImpresoras(http_, udp_, {.puerto = ipp_}, {.puerto = snmp_});
  std::vector<collector::Impresora> lista = {{.Nombre = "Oficina", .Puerto = "IP_127.0.0.1", .EnRed = true},
                                             {.Nombre = "USB", .Driver = "ACME LASER 9", .Puerto = "USB001"}};
  collector::CompletarImpresorasRed(red, lista, {{0, "127.0.0.1"}});
  EXPECT_EQ(lista[0].IP, "127.0.0.1");
  EXPECT_EQ(lista[0].Modelo, "ACME Laser 9");
  EXPECT_EQ(lista[0].Serie, "SN-PRUEBA-42");
  EXPECT_EQ(lista[0].ContadorPaginas, 10103857);
  EXPECT_EQ(lista[1].DatosDe, "Oficina");
}

// Two printers at once: one on the real peers, one that takes every request and never
// answers. The enrichment returns at its deadline with the first one's data and the silent
// one as the inventory built it.
TEST_P(ContratoImpresoras, EnrichmentDeadlineLeavesASilentPrinterUnchanged) {
  std::optional<pruebas::ImpresoraMuda> muda(std::in_place, "127.0.0.2");
  const collector::RedImpresoras real = collector::NuevaRedImpresoras(http_, udp_, {.puerto = ipp_}, {.puerto = snmp_});
  const collector::RedImpresoras muda_ =
      collector::NuevaRedImpresoras(http_, udp_, {.puerto = muda->puertoTcp}, {.puerto = muda->puertoUdp});
  collector::RedImpresoras red;
  red.plazo = milliseconds(2500);
  red.ipp = [real, muda_](const std::string& dir) { return dir == "127.0.0.1" ? real.ipp(dir) : muda_.ipp(dir); };
  red.snmp = [real, muda_](const std::string& dir) { return dir == "127.0.0.1" ? real.snmp(dir) : muda_.snmp(dir); };

  std::vector<collector::Impresora> lista = {
      {.Nombre = "Oficina", .Puerto = "IP_127.0.0.1", .EnRed = true, .Estado = "LISTA"},
      {.Nombre = "Muda", .Puerto = "IP_127.0.0.2", .EnRed = true, .Estado = "LISTA", .Error = "SIN_PAPEL"},
      {.Nombre = "USB", .Driver = "acme laser 9", .Puerto = "USB001", .Estado = "LISTA"},
  };
  const long usos = http_.use_count();  // the printer tasks' copies of the queries come on top
  const auto inicio = std::chrono::steady_clock::now();
  collector::CompletarImpresorasRed(red, lista, {{0, "127.0.0.1"}, {1, "127.0.0.2"}});
  const auto duracion = std::chrono::steady_clock::now() - inicio;

  // It waited for the deadline, not for the silent printer: that one's task is still running
  // when it returns (below).
  EXPECT_GE(duracion, milliseconds(2500));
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
  const std::vector<collector::Impresora> vista = lista;
  EXPECT_GT(http_.use_count(), usos);  // the silent printer's task still runs
  muda.reset();                        // its connections now fail at once; the SNMP waits still run out
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (http_.use_count() > usos && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(http_.use_count(), usos);
  EXPECT_EQ(lista.size(), vista.size());
  for (std::size_t i = 0; i < lista.size(); ++i) EXPECT_EQ(collector::AJson(lista[i]), collector::AJson(vista[i]));
}

}  // namespace contratos
