// UTF-8 inside, UTF-16 only at the Windows boundary. Invalid input never fails: each bad
// byte (or unpaired surrogate) becomes U+FFFD, as Windows and Go both do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kRunaInvalida = U'\uFFFD';

// Decodes one code point at the start of texto. Returns the code point and how many bytes
// it took; an invalid or truncated sequence gives {kRunaInvalida, 1}. texto must not be empty.
struct Runa {
  char32_t valor;
  std::size_t largo;
};
Runa DecodificarRuna(std::string_view texto);

// Appends the UTF-8 form of a code point (invalid ones as U+FFFD).
void AgregarUtf8(std::string& destino, char32_t runa);

std::u16string Utf8AUtf16(std::string_view texto);
std::string Utf16AUtf8(std::u16string_view texto);

}  // namespace base
