// Winsock and WinHTTP held to the UDP contract and the printer protocols' checks, against the
// same loopback peers as the host tests (on the Linux side). Under Wine, WinHTTP cannot reach
// a URL with an IPv6 address.
#include <memory>

#include "contratos/impresoras_contrato.h"
#include "contratos/udp_contrato.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/udp_windows.h"
#include "windows/enlaces.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Windows, ContratoUdp,
                         testing::Values(ImplementacionUdp{
                             "Winsock", [] { return std::make_unique<plataforma::windows::UdpWindows>(); }}),
                         [](const auto& i) { return i.param.nombre; });

INSTANTIATE_TEST_SUITE_P(Windows, ContratoImpresoras,
                         testing::Values(ClientesRed{
                             "WinsockWinHttp", [] { return std::make_shared<plataforma::windows::UdpWindows>(); },
                             [] { return std::make_shared<plataforma::windows::ClienteHttpWinHttp>(); },
                             !pruebas::EsWine()}),
                         [](const auto& i) { return i.param.nombre; });

}  // namespace contratos
