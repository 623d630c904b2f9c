/*
 * Converts between UTF-8, single code points and UTF-16 with bit arithmetic. The decoder consumes
 * at least one byte of any non-empty text, so loops that advance by its length always end. The
 * encoder replaces values that cannot be encoded, and both string conversions lean on these two
 * functions instead of reporting errors.
 */
#include "base/utf.h"

namespace base {
namespace {

bool esContinuacion(unsigned char b) { return (b & 0xC0U) == 0x80U; }

bool esSustituto(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

}  // namespace

Runa DecodificarRuna(std::string_view texto) {
  const auto b0 = static_cast<unsigned char>(texto[0]);
  if (b0 < 0x80) return {b0, 1};

  std::size_t largo = 0;
  char32_t minimo = 0;
  char32_t valor = 0;
  if ((b0 & 0xE0U) == 0xC0U) {
    // The lead byte gives the length, the smallest value that needs it, and the top bits. For 0xC3
    // 0xB1, valor starts at 3 and becomes (3 << 6) | 0x31 = 0xF1, "ñ".
    largo = 2, minimo = 0x80, valor = b0 & 0x1FU;
  } else if ((b0 & 0xF0U) == 0xE0U) {
    largo = 3, minimo = 0x800, valor = b0 & 0x0FU;
  } else if ((b0 & 0xF8U) == 0xF0U) {
    largo = 4, minimo = 0x10000, valor = b0 & 0x07U;
  } else {
    return {kRunaInvalida, 1};
  }
  if (texto.size() < largo) return {kRunaInvalida, 1};
  for (std::size_t i = 1; i < largo; ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    // Only the lead byte is given up, so the byte that broke the sequence is decoded afresh: 0xE2
    // 0x41 gives one invalid rune and then "A".
    if (!esContinuacion(b)) return {kRunaInvalida, 1};
    valor = (valor << 6U) | (b & 0x3FU);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (valor < minimo || valor > 0x10FFFF || esSustituto(valor)) return {kRunaInvalida, 1};
  return {valor, largo};
}

void AgregarUtf8(std::string& destino, char32_t runa) {
  if (runa > 0x10FFFF || esSustituto(runa)) runa = kRunaInvalida;
  auto byte = [&](char32_t b) { destino.push_back(static_cast<char>(b)); };
  if (runa < 0x80) {
    byte(runa);
  } else if (runa < 0x800) {
    byte(0xC0U | (runa >> 6U));
    byte(0x80U | (runa & 0x3FU));
  } else if (runa < 0x10000) {
    byte(0xE0U | (runa >> 12U));
    byte(0x80U | ((runa >> 6U) & 0x3FU));
    byte(0x80U | (runa & 0x3FU));
  } else {
    byte(0xF0U | (runa >> 18U));
    byte(0x80U | ((runa >> 12U) & 0x3FU));
    byte(0x80U | ((runa >> 6U) & 0x3FU));
    byte(0x80U | (runa & 0x3FU));
  }
}

std::u16string Utf8AUtf16(std::string_view texto) {
  std::u16string salida;
  // Always enough: one to three bytes become one unit, and four bytes become two.
  salida.reserve(texto.size());
  while (!texto.empty()) {
    const Runa r = DecodificarRuna(texto);
    texto.remove_prefix(r.largo);
    if (r.valor < 0x10000) {
      salida.push_back(static_cast<char16_t>(r.valor));
    } else {
      // The 20 bits left are split in halves: U+1F600 gives v = 0xF600, hence 0xD83D and 0xDE00.
      const char32_t v = r.valor - 0x10000;
      salida.push_back(static_cast<char16_t>(0xD800U + (v >> 10U)));
      salida.push_back(static_cast<char16_t>(0xDC00U + (v & 0x3FFU)));
    }
  }
  return salida;
}

std::string Utf16AUtf8(std::u16string_view texto) {
  std::string salida;
  // Only a starting size, as one unit can need up to three bytes.
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char32_t u = texto[i];
    // A high surrogate is joined only to a low one right after it; otherwise the next unit is
    // handled on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < texto.size() && texto[i + 1] >= 0xDC00 && texto[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10U) + (texto[i + 1] - 0xDC00U);
      ++i;
    }
    AgregarUtf8(salida, u);  // a lone surrogate becomes U+FFFD here
  }
  return salida;
}

}  // namespace base
