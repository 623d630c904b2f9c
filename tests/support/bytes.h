// Bytes written as hexadecimal pairs, for readable expected messages.
#pragma once

#include <string>
#include <string_view>

namespace pruebas {

// Turns hexadecimal text into bytes and back; Hex takes either case and skips whatever is not a
// hex digit, so AHex's spaced output reads back to the same bytes.
inline std::string Hex(std::string_view texto) {
  std::string bytes;
  // High digit awaiting its pair; an unpaired last one is dropped.
  int alto = -1;
  for (const char c : texto) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (alto < 0) {
      alto = v;
    } else {
      bytes += static_cast<char>(alto * 16 + v);
      alto = -1;
    }
  }
  return bytes;
}

inline std::string AHex(std::string_view bytes) {
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  std::string s;
  for (const char c : bytes) {
    // A negative char would index outside kDigitos.
    const auto b = static_cast<unsigned char>(c);
    if (!s.empty()) s += ' ';
    s += kDigitos[b >> 4U];
    s += kDigitos[b & 0xFU];
  }
  return s;
}

}  // namespace pruebas
