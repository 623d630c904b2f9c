/*
 * Gives the benchmarks their HTTP client through the unit tests' own factory.
 */
#pragma once

#include "unit/comun/http_prueba.h"

namespace bench {
inline std::shared_ptr<plataforma::ClienteHttp> NuevoHttp() { return pruebas::NuevoHttp(); }
}  // namespace bench
