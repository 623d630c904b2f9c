/*
 * Runs the random source's contract suite on the Windows implementation, through a factory that
 * makes a new one when called.
 */
#include "plataforma/windows/aleatorio_windows.h"

#include "contratos/aleatorio_contrato.h"

namespace contratos {
INSTANTIATE_TEST_SUITE_P(Windows, ContratoAleatorio, testing::Values(FabricaAleatorio([] {
                           return std::make_unique<plataforma::windows::AleatorioWindows>();
                         })),
                         [](const auto&) { return "Windows"; });
}  // namespace contratos
