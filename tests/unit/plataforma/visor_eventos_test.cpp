// The event log's fake answers as the real one does (the same suite runs against the real one
// under Wine), and keeps what was written.
#include "contratos/visor_eventos_contrato.h"
#include "fakes/registro_falso.h"
#include "fakes/visor_eventos_falso.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Falso, ContratoVisorEventos,
                         testing::Values(ImplementacionVisorEventos{
                             "Falso",
                             [] {
                               VisorYRegistro r;
                               r.registro = std::make_unique<fakes::RegistroFalso>();
                               r.visor = std::make_unique<fakes::VisorEventosFalso>(*r.registro);
                               return r;
                             }}),
                         NombreVisorEventos);

}  // namespace contratos
