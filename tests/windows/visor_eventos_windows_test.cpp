/*
 * Runs the shared event viewer contract suite against the Windows viewer, paired with a real
 * registry.
 */
#include "plataforma/windows/visor_eventos_windows.h"

#include "contratos/visor_eventos_contrato.h"
#include "plataforma/windows/registro_windows.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Windows, ContratoVisorEventos,
                         testing::Values(ImplementacionVisorEventos{
                             "Windows",
                             [] {
                               VisorYRegistro r;
                               r.registro = std::make_unique<plataforma::windows::RegistroWindows>();
                               // The viewer is built on the registry object, so that comes first,
                               // and both are returned together to live side by side.
                               r.visor = std::make_unique<plataforma::windows::VisorEventosWindows>(*r.registro);
                               return r;
                             }}),
                         NombreVisorEventos);

}  // namespace contratos
