// Paths and UTF-8 text. On Windows a std::filesystem::path built from a plain std::string is
// read in the ANSI code page; these two go through char8_t so that UTF-8 stays UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

inline std::filesystem::path RutaDeUtf8(std::string_view texto) { return {std::u8string(texto.begin(), texto.end())}; }

inline std::string Utf8DeRuta(const std::filesystem::path& ruta) {
  const std::u8string u = ruta.u8string();
  return {u.begin(), u.end()};
}

}  // namespace base
