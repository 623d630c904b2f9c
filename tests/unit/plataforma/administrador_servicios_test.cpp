// The service manager's contract on the in-memory fake the host tests use.
#include "contratos/administrador_servicios_contrato.h"
#include "fakes/administrador_servicios_falso.h"

namespace contratos {
namespace {

// Runs the shared contract with a factory that builds a new fake on each call, so services need
// not carry over between managers. The two functions after it give the contract a service
// definition under whatever name it asks for.
INSTANTIATE_TEST_SUITE_P(Falso, ContratoAdministradorServicios,
                         testing::Values(ImplementacionAdministrador{
                             [] { return std::make_unique<fakes::AdministradorServiciosFalso>(); },
                             [](const std::string& nombre) {
                               plataforma::DefinicionServicio def;
                               def.nombre = nombre;
                               def.ejecutable = "/opt/agente";
                               return def;
                             },
                             [](const std::string& nombre) {
                               plataforma::DefinicionServicio def;
                               def.nombre = nombre;
                               // The executable is the only difference from the definition above;
                               // this value marks the service that does not start.
                               def.ejecutable = fakes::AdministradorServiciosFalso::kNoArranca;
                               return def;
                             }}),
                         [](const auto&) { return "Falso"; });

}  // namespace
}  // namespace contratos
