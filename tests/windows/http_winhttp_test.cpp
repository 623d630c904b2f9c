#include "plataforma/windows/http_winhttp.h"

#include <gtest/gtest.h>

#include <fstream>

#include "contratos/cliente_http_contrato.h"

namespace contratos {

// CTest starts the peer on the Linux side before this binary and leaves its ports in a file.
PuertosHttp PuertosParHttp() {
  PuertosHttp p;
  std::ifstream archivo(CORVIALTEX_PAR_HTTP_PUERTOS);
  archivo >> p.http >> p.https;
  return p;
}

INSTANTIATE_TEST_SUITE_P(WinHttp, ContratoClienteHttp, testing::Values(FabricaClienteHttp([] {
                           return std::make_unique<plataforma::windows::ClienteHttpWinHttp>();
                         })));

}  // namespace contratos
