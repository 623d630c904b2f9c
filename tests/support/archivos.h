// Files as text, for the tests of both builds: what a test left on disk, and the expected
// outputs in tests/fixtures.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/ruta.h"

namespace pruebas {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string Leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A file of tests/fixtures.
inline std::string LeerFixture(std::string_view nombre) {
  return Leer(base::RutaDeUtf8(CORVIALTEX_FIXTURES) / base::RutaDeUtf8(nombre));
}

}  // namespace pruebas
