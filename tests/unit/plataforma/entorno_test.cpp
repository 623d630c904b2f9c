/*
 * Runs the environment contract on the POSIX implementation and on the fake. Each entry adds a way
 * to get the expected image: the real executable's bytes, or the text stored in the fake.
 */
#include "contratos/entorno_contrato.h"
#include "fakes/entorno_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "support/archivos.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(
    Host, ContratoEntorno,
    testing::Values(
        ImplementacionEntorno{"Posix", [] { return std::make_unique<plataforma::posix::EntornoPosix>(); },
                              [](plataforma::Entorno& e) { return pruebas::Leer(e.RutaEjecutable().valor); }},
        ImplementacionEntorno{"Falso",
                              [] {
                                auto e = std::make_unique<fakes::EntornoFalso>();
                                // Longer than a short line and with a line break inside.
                                e->imagen = std::string(100, 'x') + "\n agente";
                                return e;
                              },
                              [](plataforma::Entorno& e) { return dynamic_cast<fakes::EntornoFalso&>(e).imagen; }}),
    NombreEntorno);

}  // namespace contratos
