// The host's UDP and HTTP clients held to the UDP contract and the printer protocols' checks,
// against the peers that CTest starts on loopback; the Windows tests hold theirs to the same.
#include <memory>

#include "contratos/impresoras_contrato.h"
#include "contratos/udp_contrato.h"
#include "plataforma/posix/http_curl.h"
#include "plataforma/posix/udp_posix.h"
#include "support/pares.h"

namespace contratos {

PuertosHttp PuertosParHttp() { return pruebas::PuertosParHttpDeCTest(); }

INSTANTIATE_TEST_SUITE_P(Posix, ContratoUdp,
                         testing::Values(ImplementacionUdp{
                             "Posix", [] { return std::make_unique<plataforma::posix::UdpPosix>(); }}),
                         [](const auto& i) { return i.param.nombre; });

INSTANTIATE_TEST_SUITE_P(Posix, ContratoImpresoras,
                         testing::Values(ClientesRed{
                             "PosixCurl", [] { return std::make_shared<plataforma::posix::UdpPosix>(); },
                             [] { return std::make_shared<plataforma::posix::ClienteHttpCurl>(); }}),
                         [](const auto& i) { return i.param.nombre; });

}  // namespace contratos
