/*
 * Walks UTF-8 text one code point at a time to trim, map case, fold and compare. The case mappings
 * are range rules written in code, so results do not depend on the machine's locale. Whole-string
 * changes pass a mapping to one common loop, while the comparisons fold both sides in step without
 * building new strings. The ASCII variants skip decoding and work on bytes.
 */
#include "base/texto.h"

#include <algorithm>

namespace base {
namespace {

template <class F>
std::string mapear(std::string_view texto, F mapa) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const Runa r = DecodificarRuna(texto.substr(i));
    // The length tells a bad byte from a genuine U+FFFD in the text, which decodes to the same
    // value but takes three bytes.
    if (r.valor == kRunaInvalida && r.largo == 1) {
      salida.push_back(texto[i]);  // an invalid byte stays as it was
    } else {
      AgregarUtf8(salida, mapa(r.valor));
    }
    i += r.largo;
  }
  return salida;
}

bool par(char32_t c) { return (c & 1U) == 0; }

bool noMostrable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'\u2028' || c == U'\u2029' || c == U'\u061C' || c == U'\u200E' ||
         c == U'\u200F' || (c >= U'\u202A' && c <= U'\u202E') || (c >= U'\u2066' && c <= U'\u2069');
}

}  // namespace

std::string TextoMostrable(std::string_view texto, std::size_t maxRunas) {
  std::u32string runas;
  for (std::size_t i = 0; i < texto.size();) {
    const Runa r = DecodificarRuna(texto.substr(i));
    // Replaced one for one, and runs inside the text are not merged: "a\r\nb" becomes "a", two
    // blanks and "b".
    runas.push_back(noMostrable(r.valor) ? U' ' : r.valor);
    i += r.largo;
  }
  const auto primera = runas.find_first_not_of(U' ');
  if (primera == std::u32string::npos) return {};
  runas = runas.substr(primera, runas.find_last_not_of(U' ') - primera + 1);
  // Zero means no limit. With maxRunas 5, "abcdefg" gives "abcd…", and "abc defg" gives "abc…",
  // since the blank left before the cut is dropped too.
  if (maxRunas > 0 && runas.size() > maxRunas) {
    runas.resize(maxRunas - 1);
    while (!runas.empty() && runas.back() == U' ') runas.pop_back();
    runas.push_back(U'\u2026');
  }
  std::string salida;
  salida.reserve(runas.size());
  for (const char32_t c : runas) AgregarUtf8(salida, c);
  return salida;
}

bool EsEspacioUnicode(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000': return true;
    default: return c >= U'\u2000' && c <= U'\u200A';
  }
}

std::string_view RecortarBlancos(std::string_view texto) { return RecortarSi(texto, EsEspacioUnicode); }

std::string_view RecortarRelleno(std::string_view texto) {
  return RecortarSi(texto, [](char32_t c) { return c == 0 || EsEspacioUnicode(c); });
}

std::string_view SinBarrasFinales(std::string_view texto) {
  while (!texto.empty() && texto.back() == '/') texto.remove_suffix(1);
  return texto;
}

char32_t MinusculaDe(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0x80) return c;
  // 0xD7 is the multiplication sign, which sits among the letters but has no case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Capitals are even here and their lower case is the next odd number, so setting the low bit
  // maps 0x100 to 0x101 and leaves 0x101 alone. 0x130 would become 0x131, the dotless i, so it has
  // its own rule.
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return c | 1U;
  if (c == 0x130) return U'i';
  // In this stretch the capitals are the odd ones: 0x139 becomes 0x13A. 0x138 and 0x149 have no
  // partner and fall between the ranges.
  if (c >= 0x139 && c <= 0x148 && !par(c)) return c + 1;
  if (c >= 0x14A && c <= 0x177) return c | 1U;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && !par(c)) return c + 1;
  if (c == 0x386) return 0x3AC;
  // Accented Greek capitals lie at uneven distances from their lower case, hence the separate
  // offsets: 0x388 + 0x25 is 0x3AD, while 0x38E + 0x3F is 0x3CD.
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c == 0x1E9E) return 0xDF;
  // The Kelvin sign and, below, the Angstrom sign map to ordinary letters, so the UTF-8 form
  // shrinks from three bytes to one or two.
  if (c == 0x212A) return U'k';
  if (c == 0x212B) return 0xE5;
  return c;
}

char32_t MayusculaDe(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c < 0x80) return c;
  // The micro sign rises to the Greek capital mu, whose lower case is 0x3BC, so the round trip
  // does not return 0xB5.
  if (c == 0xB5) return 0x39C;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137 && c != 0x131 && !par(c)) return c - 1;
  if (c == 0x131) return U'I';
  if (c >= 0x139 && c <= 0x148 && par(c)) return c - 1;
  if (c >= 0x14A && c <= 0x177 && !par(c)) return c - 1;
  if (c >= 0x179 && c <= 0x17E && par(c)) return c - 1;
  if (c == 0x17F) return U'S';
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  // Must come before the range below, which would turn the final sigma into 0x3A2, an unassigned
  // code point.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  // The sharp s (0xDF) ends up here unchanged: its usual capital form is two letters, which a
  // one-to-one mapping cannot give.
  return c;
}

char32_t PlegadoDe(char32_t c) {
  // These letters are already lower case, so MinusculaDe alone would leave them different from
  // their partners.
  if (c == 0x17F) return U's';
  if (c == 0x3C2) return 0x3C3;
  if (c == 0xB5) return 0x3BC;
  if (c == 0x130) return c;  // no simple folding: only the Turkic one
  return MinusculaDe(c);
}

std::string Minusculas(std::string_view texto) { return mapear(texto, MinusculaDe); }
std::string Mayusculas(std::string_view texto) { return mapear(texto, MayusculaDe); }

std::string ConPrimeraMayuscula(std::string_view texto) {
  if (texto.empty()) return {};
  const Runa primera = DecodificarRuna(texto);
  std::string r;
  AgregarUtf8(r, MayusculaDe(primera.valor));
  r += texto.substr(primera.largo);
  return r;
}
std::string Plegar(std::string_view texto) { return mapear(texto, PlegadoDe); }

bool EmpiezaSinMayusculas(std::string_view a, std::string_view prefijo) {
  while (!prefijo.empty()) {
    if (a.empty()) return false;
    const Runa ra = DecodificarRuna(a);
    const Runa rb = DecodificarRuna(prefijo);
    if (ra.valor == kRunaInvalida || rb.valor == kRunaInvalida) {
      // Invalid bytes match only themselves.
      if (ra.largo != rb.largo || a.substr(0, ra.largo) != prefijo.substr(0, rb.largo)) return false;
    } else if (PlegadoDe(ra.valor) != PlegadoDe(rb.valor)) {
      return false;
    }
    // Each side advances by its own length, since matching letters can differ in bytes: the Kelvin
    // sign takes three and "k" one.
    a.remove_prefix(ra.largo);
    prefijo.remove_prefix(rb.largo);
  }
  return true;
}

bool IgualSinMayusculas(std::string_view a, std::string_view b) {
  // Folding keeps the number of code points but not always of bytes: compare rune by rune.
  std::size_t runasA = 0;
  std::size_t runasB = 0;
  for (std::size_t i = 0; i < a.size(); ++runasA) i += DecodificarRuna(a.substr(i)).largo;
  for (std::size_t i = 0; i < b.size(); ++runasB) i += DecodificarRuna(b.substr(i)).largo;
  // With equal counts, a prefix match covers the whole of a, which makes it equality.
  return runasA == runasB && EmpiezaSinMayusculas(a, b);
}

bool IgualSinMayusculasAscii(std::string_view a, std::string_view b) {
  auto bajar = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return bajar(x) == bajar(y); });
}

bool EmpiezaSinMayusculasAscii(std::string_view texto, std::string_view prefijo) {
  return texto.size() >= prefijo.size() && IgualSinMayusculasAscii(texto.substr(0, prefijo.size()), prefijo);
}

}  // namespace base
