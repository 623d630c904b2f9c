// Text helpers shared by every subsystem: trimming, case changes and comparing without
// letter case. Text is UTF-8; invalid bytes count as U+FFFD and are kept as they are.
// Case changes are Unicode's simple one-to-one mappings for the scripts names and models
// come in (Latin, Greek, Cyrillic), so that a text never changes its number of characters.
#pragma once

#include <string>
#include <string_view>

#include "base/utf.h"

namespace base {

// Unicode white space (the White_Space property).
bool EsEspacioUnicode(char32_t c);

// The text without the leading and trailing code points for which quitar is true.
template <class F>
std::string_view RecortarSi(std::string_view texto, F quitar) {
  std::size_t inicio = 0;
  std::size_t fin = 0;  // end of the last kept code point
  bool visto = false;
  for (std::size_t i = 0; i < texto.size();) {
    const Runa r = DecodificarRuna(texto.substr(i));
    if (!quitar(r.valor)) {
      if (!visto) inicio = i;
      visto = true;
      fin = i + r.largo;
    }
    i += r.largo;
  }
  if (!visto) return {};
  return texto.substr(inicio, fin - inicio);
}

// Without white space at either end.
std::string_view RecortarBlancos(std::string_view texto);
// Without NULs and white space at either end, in any mix: firmware pads fixed-size fields
// with NULs, blanks or both ("SN123\0\0 " is "SN123"). A NUL inside the text stays.
std::string_view RecortarRelleno(std::string_view texto);

// Text from outside (a server, a device) made safe to show on a console, in a log line or in a
// result file: every control character (C0, DEL, C1, the line and paragraph separators) and
// every mark that reorders text (the bidirectional embeddings, overrides and isolates) becomes
// a blank, a byte that is not UTF-8 becomes U+FFFD, the blanks at both ends go, and text longer
// than maxRunas code points is cut to that many, the last of them "…". It can neither begin a
// line nor move the cursor, change colours or show as something else.
std::string TextoMostrable(std::string_view texto, std::size_t maxRunas);
// A name a server gives (its company's), as TextoMostrable with room for any real one.
inline constexpr std::size_t kMaxNombreMostrable = 80;
inline std::string NombreMostrable(std::string_view texto) { return TextoMostrable(texto, kMaxNombreMostrable); }

// Without the "/" characters at its end (a server URL as the agent compares it).
std::string_view SinBarrasFinales(std::string_view texto);

// Simple case mappings of one code point.
char32_t MinusculaDe(char32_t c);
char32_t MayusculaDe(char32_t c);
// Simple case folding: the lower case, where a few letters with two lower forms meet
// (long s and s, final and medial sigma).
char32_t PlegadoDe(char32_t c);

std::string Minusculas(std::string_view texto);
std::string Mayusculas(std::string_view texto);
// The first character (a whole one, not a byte) in upper case, the rest as it is.
std::string ConPrimeraMayuscula(std::string_view texto);
std::string Plegar(std::string_view texto);

// Equal under simple case folding ("Ñandú" and "ñANDÚ", "HTTPS" and "https").
bool IgualSinMayusculas(std::string_view a, std::string_view b);
// a starts with prefijo under simple case folding.
bool EmpiezaSinMayusculas(std::string_view a, std::string_view prefijo);

// For protocol words (URL schemes, header names), where only the ASCII letters fold: a
// long s must not turn "httpſ://" into a scheme.
bool IgualSinMayusculasAscii(std::string_view a, std::string_view b);
bool EmpiezaSinMayusculasAscii(std::string_view texto, std::string_view prefijo);

}  // namespace base
