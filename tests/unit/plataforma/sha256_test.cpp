/*
 * Runs the shared SHA-256 contract suite against the OpenSSL implementation, through a factory
 * that makes a new object at each call.
 */
#include "contratos/sha256_contrato.h"
#include "plataforma/posix/sha256_openssl.h"

namespace contratos {
INSTANTIATE_TEST_SUITE_P(OpenSsl, ContratoSha256, testing::Values(FabricaSha256([] {
                           return std::make_unique<plataforma::posix::Sha256OpenSsl>();
                         })),
                         [](const auto&) { return "OpenSsl"; });
}  // namespace contratos
