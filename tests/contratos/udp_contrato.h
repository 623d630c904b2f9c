// What every plataforma::Udp must do, against net-snmp's snmpd (started by CTest, tests/pares)
// and a silent peer on loopback. Each test binary includes this once and instantiates the suite
// with its implementation.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "collector/snmp.h"
#include "plataforma/udp.h"
#include "support/impresora_muda.h"
#include "support/pares.h"

namespace contratos {

// An implementation under test: its name in the test names, and how to make one.
struct ImplementacionUdp {
  std::string nombre;
  std::function<std::unique_ptr<plataforma::Udp>()> nueva;
};
inline void PrintTo(const ImplementacionUdp& i, std::ostream* os) { *os << i.nombre; }

class ContratoUdp : public testing::TestWithParam<ImplementacionUdp> {
 protected:
  void SetUp() override {
    snmpd_ = pruebas::PuertoPar("snmp");
    ASSERT_NE(snmpd_, 0) << "snmpd no está en marcha (ctest lo arranca)";
    udp_ = GetParam().nueva();
  }
  // A GetRequest for the printer objects that snmpd serves; the same bytes give the same answer.
  static std::string Pedido() {
    const std::array<std::string_view, 3> oids = {collector::kOidContadorPaginas, collector::kOidNumeroSerie,
                                                  collector::kOidDescripcion};
    return collector::PedidoSnmp("public", 7, oids);
  }

  std::uint16_t snmpd_ = 0;
  std::unique_ptr<plataforma::Udp> udp_;
};

using std::chrono::milliseconds;

// snmpd listens on both loopbacks. Every error names the peer as host:port, an IPv6 address in
// brackets.
TEST_P(ContratoUdp, ExchangesDatagramsWithSnmpdOverIPv4AndIPv6) {
  struct Caso {
    const char* host;
    std::string texto;
  };
  const std::string puerto = std::to_string(snmpd_);
  for (const auto& [host, texto] : {Caso{"127.0.0.1", "127.0.0.1:" + puerto}, Caso{"::1", "[::1]:" + puerto}}) {
    auto [c, err] = udp_->Conectar(host, snmpd_, milliseconds(2000));
    ASSERT_FALSE(err) << host << ": " << err.Mensaje();
    ASSERT_FALSE(c->FijarPlazo(milliseconds(5000)));
    ASSERT_FALSE(c->Enviar(Pedido())) << host;
    auto [respuesta, errLeer] = c->Recibir(65535);
    ASSERT_FALSE(errLeer) << host << ": " << errLeer.Mensaje();
    auto [mapa, errMapa] = collector::ParsearSnmp(respuesta);
    ASSERT_FALSE(errMapa) << host << ": " << errMapa.Mensaje();
    EXPECT_EQ(mapa[std::string(collector::kOidNumeroSerie)], "SN-PRUEBA-42") << host;

    // A deadline already past: nothing more is read, and the error says whose it was.
    ASSERT_FALSE(c->FijarPlazo(milliseconds(0)));
    EXPECT_EQ(c->Recibir(65535).error.Mensaje(), "udp " + texto + ": recibir: tiempo agotado");
  }
}

TEST_P(ContratoUdp, ADatagramLongerThanTheBufferArrivesCut) {
  auto [c, err] = udp_->Conectar("127.0.0.1", snmpd_, milliseconds(2000));
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(c->FijarPlazo(milliseconds(5000)));
  ASSERT_FALSE(c->Enviar(Pedido()));
  auto [entera, err1] = c->Recibir(65535);
  ASSERT_FALSE(err1) << err1.Mensaje();
  ASSERT_GT(entera.size(), 16U);
  ASSERT_FALSE(c->Enviar(Pedido()));
  auto [cortada, err2] = c->Recibir(16);
  ASSERT_FALSE(err2) << err2.Mensaje();
  EXPECT_EQ(cortada, entera.substr(0, 16));
}

// A peer that reads and never answers: the receive waits until the deadline, then fails.
TEST_P(ContratoUdp, AReceiveWaitsForTheDeadlineThenGivesTheReadError) {
  pruebas::ImpresoraMuda muda("127.0.0.1");
  auto [c, err] = udp_->Conectar("127.0.0.1", muda.puertoUdp, milliseconds(2000));
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(c->FijarPlazo(milliseconds(300)));
  const auto inicio = std::chrono::steady_clock::now();
  ASSERT_FALSE(c->Enviar(Pedido()));
  auto [datos, errLeer] = c->Recibir(65535);
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, milliseconds(300));
  EXPECT_EQ(errLeer.Mensaje(), "udp 127.0.0.1:" + std::to_string(muda.puertoUdp) + ": recibir: tiempo agotado");
  EXPECT_EQ(datos, "");
}

// Nothing bound to the port: the refusal (or, where it does not come back, the deadline) ends
// the receive with a read error.
TEST_P(ContratoUdp, NoAgentOnThePortIsAReadError) {
  const std::uint16_t libre = pruebas::PuertoLibre("127.0.0.1", SOCK_DGRAM);
  auto [c, err] = udp_->Conectar("127.0.0.1", libre, milliseconds(2000));
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(c->FijarPlazo(milliseconds(2000)));
  ASSERT_FALSE(c->Enviar(Pedido()));
  auto [datos, errLeer] = c->Recibir(65535);
  EXPECT_TRUE(errLeer.Mensaje().starts_with("udp 127.0.0.1:" + std::to_string(libre) + ": recibir: "))
      << errLeer.Mensaje();
  EXPECT_EQ(datos, "");
}

// A label longer than 63 bytes cannot go into a DNS question: the lookup fails on this machine,
// without asking any server.
TEST_P(ContratoUdp, AnUnresolvableNameFailsInTheLookup) {
  const std::string nombre = std::string(64, 'x') + ".invalid";
  auto [c, err] = udp_->Conectar(nombre, 161, milliseconds(2000));
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(err.Mensaje().starts_with("udp " + nombre + ":161: resolver")) << err.Mensaje();
}

}  // namespace contratos
