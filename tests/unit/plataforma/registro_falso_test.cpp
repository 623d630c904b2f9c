// The registry fake of the host tests answers as the real registry does (the same suite runs
// against it under Wine).
#include "fakes/registro_falso.h"

#include "contratos/registro_contrato.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Falso, ContratoRegistro, testing::Values(FabricaRegistro([] {
                           return std::unique_ptr<plataforma::Registro>(std::make_unique<fakes::RegistroFalso>());
                         })),
                         [](const auto&) { return "Falso"; });

}  // namespace contratos
