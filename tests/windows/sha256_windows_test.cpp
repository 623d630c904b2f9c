/*
 * Runs the shared SHA-256 contract suite against the Windows hasher, through a factory that builds
 * a new one per call.
 */
#include "plataforma/windows/sha256_windows.h"
#include "contratos/sha256_contrato.h"

namespace contratos {
INSTANTIATE_TEST_SUITE_P(BCrypt, ContratoSha256, testing::Values(FabricaSha256([] {
                           return std::make_unique<plataforma::windows::Sha256Windows>();
                         })),
                         [](const auto&) { return "BCrypt"; });
}  // namespace contratos
