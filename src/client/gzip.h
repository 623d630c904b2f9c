// gzip in memory (zlib), for request bodies and for whoever must read them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace client {

// gzip at the default compression level.
base::Resultado<std::string> Comprimir(std::string_view datos);
// Reads one gzip member; more than limite bytes of output is an error.
base::Resultado<std::string> Descomprimir(std::string_view datos, std::size_t limite = std::size_t{64} << 20);

}  // namespace client
