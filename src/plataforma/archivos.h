// What the standard library does not do for files: protecting a directory so that only the
// system and administrators reach it, and replacing a file in one step.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace plataforma {

class Archivos {
 public:
  virtual ~Archivos() = default;
  // Applies a protected access list (given in SDDL on Windows; owner-only elsewhere).
  virtual base::Error ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) = 0;
  // Writes datos to a temporary file beside destino, flushes it to disk and replaces destino
  // with it in one step.
  virtual base::Error EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) = 0;
};

}  // namespace plataforma
