/*
 * Runs the shared lock contract against the in-memory fake, with a new set of locks from each
 * factory call.
 */
#include "contratos/cerrojos_contrato.h"
#include "fakes/cerrojos_falsos.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Falso, ContratoCerrojos,
                         testing::Values(ImplementacionCerrojos{
                             "Falso", [] { return std::make_unique<fakes::CerrojosFalsos>(); }}),
                         NombreCerrojos);

}  // namespace contratos
