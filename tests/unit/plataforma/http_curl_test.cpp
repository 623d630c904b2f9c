#include "plataforma/posix/http_curl.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "contratos/cliente_http_contrato.h"
#include "support/proceso_hijo.h"

namespace contratos {

PuertosHttp PuertosParHttp() {
  // One peer for the whole binary, ended by its process id when the binary exits.
  static pruebas::ProcesoHijo par({"python3", CORVIALTEX_PAR_HTTP});
  static const PuertosHttp puertos = [] {
    PuertosHttp p;
    for (int i = 0; i < 2; ++i) {
      const std::string linea = par.Linea();
      if (linea.starts_with("http ")) p.http = static_cast<std::uint16_t>(std::stoi(linea.substr(5)));
      if (linea.starts_with("https ")) p.https = static_cast<std::uint16_t>(std::stoi(linea.substr(6)));
    }
    return p;
  }();
  return puertos;
}

INSTANTIATE_TEST_SUITE_P(Curl, ContratoClienteHttp, testing::Values(ImplementacionHttp{[] {
                           return std::make_unique<plataforma::posix::ClienteHttpCurl>();
                         }}),
                         [](const auto&) { return "Curl"; });

namespace {

// The proxy switch: with it off, a proxy named by the environment is not used.
TEST(ClienteHttpCurlTest, ProxyFromTheEnvironmentOnlyWhenAsked) {
  const PuertosHttp puertos = PuertosParHttp();
  ASSERT_NE(puertos.http, 0);
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  plataforma::posix::ClienteHttpCurl cliente;
  plataforma::PedidoHttp p;
  p.url = "http://127.0.0.1:" + std::to_string(puertos.http) + "/estado/200";
  p.usarProxy = false;
  auto [r, err] = cliente.Hacer(p, {});
  EXPECT_FALSE(err) << err.Mensaje();
  p.usarProxy = true;
  EXPECT_TRUE(cliente.Hacer(p, {}).error) << "the unreachable proxy must have been tried";
  unsetenv("http_proxy");
}

// The proxy's answer to CONNECT is not the server's: a certificate refused after it is still a
// failure, not an answer cut short.
TEST(ClienteHttpCurlTest, ThroughAProxysTunnelARefusedCertificateStillFails) {
  const PuertosHttp puertos = PuertosParHttp();
  ASSERT_NE(puertos.http, 0);
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(puertos.http)).c_str(), 1);
  plataforma::posix::ClienteHttpCurl cliente;
  plataforma::PedidoHttp p;
  p.url = "https://127.0.0.1:" + std::to_string(puertos.https) + "/eco";
  p.limite = std::chrono::seconds(10);
  auto [r, err] = cliente.Hacer(p, {});
  EXPECT_TRUE(err) << "status " << r.estado;
  p.verificarTLS = false;
  auto [r2, err2] = cliente.Hacer(p, {});
  EXPECT_FALSE(err2) << err2.Mensaje();
  EXPECT_EQ(r2.estado, 200);
  unsetenv("https_proxy");
}

}  // namespace
}  // namespace contratos
