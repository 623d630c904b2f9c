// What the Windows tests read of the files that the peers leave on the Linux side.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pares_windows {

inline std::string Leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace pares_windows
