/*
 * Runs the shared contract suite for services against the fake, handing it three functions: one
 * makes a fresh fake, one adds a service with a given start type and delay, and one removes a
 * service by name.
 */
#include "contratos/servicios_ajenos_contrato.h"
#include "fakes/servicios_falsos.h"

namespace contratos {
namespace {

INSTANTIATE_TEST_SUITE_P(Falso, ContratoServiciosAjenos,
                         testing::Values(ImplementacionServicios{
                             [] { return std::make_unique<fakes::ServiciosFalsos>(); },
                             [](plataforma::ServiciosAjenos& s, const std::string& nombre,
                                plataforma::InicioServicio inicio, bool retrasado) {
                               fakes::ServiciosFalsos::Servicio nuevo;
                               nuevo.config = {inicio, retrasado};
                               nuevo.consultasHastaCorrer = 2;  // a start and a stop take a while, as real ones do
                               nuevo.consultasHastaDetener = 2;
                               // The suite passes the service manager as its interface, so the
                               // cast gets back to the fake; being a cast to a reference, it
                               // throws std::bad_cast for another implementation.
                               dynamic_cast<fakes::ServiciosFalsos&>(s).Crear(nombre, nuevo);
                             },
                             [](plataforma::ServiciosAjenos& s, const std::string& nombre) {
                               dynamic_cast<fakes::ServiciosFalsos&>(s).Borrar(nombre);
                             }}),
                         [](const auto&) { return "Falso"; });

}  // namespace
}  // namespace contratos
