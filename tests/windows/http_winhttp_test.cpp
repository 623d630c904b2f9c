#include "plataforma/windows/http_winhttp.h"

#include <gtest/gtest.h>

#include "contratos/cliente_http_contrato.h"
#include "support/pares.h"

namespace contratos {

// CTest starts the peer on the Linux side before this binary.
PuertosHttp PuertosParHttp() { return pruebas::PuertosParHttpDeCTest(); }

// Wine's WinHTTP ends a chunked body quietly when the connection closes inside a chunk.
INSTANTIATE_TEST_SUITE_P(WinHttp, ContratoClienteHttp,
                         testing::Values(ImplementacionHttp{
                             [] { return std::make_unique<plataforma::windows::ClienteHttpWinHttp>(); }, false}),
                         [](const auto&) { return "WinHttp"; });

namespace {

// A failure names the request and then the WinHTTP call that failed, with its code.
TEST(ClienteHttpWinHttpTest, AFailureNamesItsCall) {
  plataforma::windows::ClienteHttpWinHttp cliente;
  plataforma::PedidoHttp p;
  p.metodo = "POST";
  p.url = "http://127.0.0.1:1/agentes/reporte";
  p.usarProxy = false;
  auto [r, err] = cliente.Hacer(p, {});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Mensaje().starts_with("POST http://127.0.0.1:1/agentes/reporte: WinHttpSendRequest: "))
      << err.Mensaje();
  EXPECT_NE(err.Mensaje().find("código "), std::string::npos) << err.Mensaje();
}

}  // namespace
}  // namespace contratos
