/*
 * Formats text in the manner of Go's fmt, for messages and wrapped errors. SprintfLista and
 * ErrorfLista share formatear, which scans the format once, reads each directive into a Directiva
 * and hands it with the next argument to aplicarVerbo. A mismatch between format and arguments
 * never fails: it leaves a "%!" mark in the text. Errors given to "%w" are collected on the way,
 * and ErrorfLista passes them to Wrap as causes. Quote and FormatearReal serve the verbs and can
 * also be called directly.
 */
#include "base/formato.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/utf.h"

namespace base {
namespace {

// Code points that Go's strconv does not treat as printable and so escapes in "%q":
// controls, separators other than the ASCII blank, format characters, private use and
// non-characters. Letters, marks, digits, punctuation and symbols stay as they are.
bool esImprimible(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  struct Rango {
    char32_t desde, hasta;
  };
  static constexpr std::array<Rango, 20> kNoImprimibles{{
      {0x80, 0xA0},       {0xAD, 0xAD},       {0x61C, 0x61C},      {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},    {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0xFFFE, 0xFFFF},   {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF},
  }};
  // Both ends of a range belong to it, so a single code point is written as a range with equal
  // ends.
  for (const Rango& rango : kNoImprimibles) {
    if (r >= rango.desde && r <= rango.hasta) return false;
  }
  return true;
}

// Writes exactly that many digits, highest first: 0xA with 2 digits gives "0a". Higher bits that
// do not fit are dropped.
void agregarHex(std::string& s, std::uint32_t valor, int digitos) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  for (int i = digitos - 1; i >= 0; --i) s.push_back(kHex[(valor >> (4U * static_cast<unsigned>(i))) & 0xFU]);
}

struct Directiva {
  bool izquierda = false;
  bool ceros = false;
  int ancho = 0;
  char verbo = 0;
};

// Text already as wide as asked is returned whole, never cut. Left alignment wins over zeros, so
// no digits are added after a number. With width 4, "-5" becomes "-005" with zeros, "  -5" without
// and "-5  " to the left.
std::string rellenar(std::string texto, const Directiva& esp) {
  // Width counts code points, as Go does.
  std::size_t runas = 0;
  for (std::string_view t = texto; !t.empty(); ++runas) t.remove_prefix(DecodificarRuna(t).largo);
  if (esp.ancho <= 0 || runas >= static_cast<std::size_t>(esp.ancho)) return texto;
  const std::size_t faltan = static_cast<std::size_t>(esp.ancho) - runas;
  if (esp.izquierda) return texto + std::string(faltan, ' ');
  if (esp.ceros) {
    // Zeros go after the sign.
    const std::size_t signo = (!texto.empty() && (texto[0] == '-' || texto[0] == '+')) ? 1 : 0;
    texto.insert(signo, faltan, '0');
    return texto;
  }
  return std::string(faltan, ' ') + texto;
}

std::string entero(std::int64_t n, int base) {
  // Base 2 would need at most 64 digits and a sign, so 72 characters always suffice and ec needs
  // no check.
  std::array<char, 72> buf{};
  auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n, base);
  return std::string(buf.data(), fin);
}

std::string natural(std::uint64_t n, int base) {
  std::array<char, 72> buf{};
  auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n, base);
  return std::string(buf.data(), fin);
}

std::string nombreTipo(const Arg::Valor& v) {
  // The case numbers are positions in Arg::Valor: reordering its alternatives means changing them
  // here too.
  switch (v.index()) {
    case 0: return "string";
    case 1: return "int";
    case 2: return "uint";
    case 3: return "float64";
    case 4: return "bool";
    default: return "error";
  }
}

// The plain (%v) text of any argument.
std::string textoPlano(const Arg::Valor& v) {
  struct Visitante {
    std::string operator()(std::string_view s) const { return std::string(s); }
    std::string operator()(std::int64_t n) const { return entero(n, 10); }
    std::string operator()(std::uint64_t n) const { return natural(n, 10); }
    std::string operator()(double d) const { return FormatearReal(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Error* e) const { return e->Ok() ? "<nil>" : e->Mensaje(); }
  };
  return std::visit(Visitante{}, v);
}

// Shows the verb, type and value of an argument the verb does not take: "%d" with the string "x"
// gives "%!d(string=x)".
std::string malo(const Directiva& esp, const Arg::Valor& v) {
  return std::string("%!") + esp.verbo + "(" + nombreTipo(v) + "=" + textoPlano(v) + ")";
}

std::string aplicarVerbo(const Directiva& esp, const Arg::Valor& v, bool errorf, std::vector<Error>& envueltos) {
  switch (esp.verbo) {
    case 'v':
    case 's':
      // "%s" takes strings and errors only; numbers and booleans need "%v" or their own verb, and
      // otherwise come out marked.
      if (esp.verbo == 's' && (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<std::uint64_t>(v) ||
                               std::holds_alternative<double>(v) || std::holds_alternative<bool>(v))) {
        return malo(esp, v);
      }
      return rellenar(textoPlano(v), esp);
    case 'w':
      // Valid only when called for ErrorfLista; in SprintfLista it gives the "%!w(" mark. A
      // success is collected as well and prints "<nil>", but Wrap drops it from the causes.
      if (const auto* e = std::get_if<const Error*>(&v); e != nullptr && errorf) {
        envueltos.push_back(**e);
        return rellenar(textoPlano(v), esp);
      }
      return malo(esp, v);
    case 'd':
      if (const auto* n = std::get_if<std::int64_t>(&v)) return rellenar(entero(*n, 10), esp);
      if (const auto* u = std::get_if<std::uint64_t>(&v)) return rellenar(natural(*u, 10), esp);
      return malo(esp, v);
    case 'x':
      // Negative numbers keep their sign in front of the magnitude: -255 gives "-ff".
      if (const auto* n = std::get_if<std::int64_t>(&v)) return rellenar(entero(*n, 16), esp);
      if (const auto* u = std::get_if<std::uint64_t>(&v)) return rellenar(natural(*u, 16), esp);
      return malo(esp, v);
    case 'q':
      if (const auto* s = std::get_if<std::string_view>(&v)) return rellenar(Quote(*s), esp);
      // A success quotes as an empty pair of quotes here, whereas "%v" shows it as "<nil>".
      if (const auto* e = std::get_if<const Error*>(&v)) return rellenar(Quote((*e)->Mensaje()), esp);
      return malo(esp, v);
    default: return malo(esp, v);
  }
}

std::string formatear(std::string_view formato, std::initializer_list<Arg> args, bool errorf,
                      std::vector<Error>& envueltos) {
  std::string salida;
  salida.reserve(formato.size() + 16 * args.size());
  const Arg* siguiente = args.begin();
  std::size_t i = 0;
  while (i < formato.size()) {
    const char c = formato[i++];
    if (c != '%') {
      salida.push_back(c);
      continue;
    }
    Directiva esp;
    // Flags are read before the width, so in "%05d" the 0 is a flag and the width is 5, while in
    // "%10d" the 0 belongs to the width.
    for (; i < formato.size() && (formato[i] == '-' || formato[i] == '0'); ++i) {
      (formato[i] == '-' ? esp.izquierda : esp.ceros) = true;
    }
    for (; i < formato.size() && formato[i] >= '0' && formato[i] <= '9'; ++i) {
      esp.ancho = esp.ancho * 10 + (formato[i] - '0');
    }
    // The format ended inside a directive, as in "50%". Breaking out still lets the check below
    // report unused arguments.
    if (i >= formato.size()) {
      salida += "%!(NOVERB)";
      break;
    }
    esp.verbo = formato[i++];
    // "%%" uses up no argument.
    if (esp.verbo == '%') {
      salida.push_back('%');
      continue;
    }
    // Scanning goes on after a missing argument, so the rest of the text is kept: "%d km" with
    // none gives "%!d(MISSING) km".
    if (siguiente == args.end()) {
      salida += std::string("%!") + esp.verbo + "(MISSING)";
      continue;
    }
    salida += aplicarVerbo(esp, (siguiente++)->Contenido(), errorf, envueltos);
  }
  // Leftover arguments are appended: the format "a" with the integer 1 gives "a%!(EXTRA int=1)".
  if (siguiente != args.end()) {
    salida += "%!(EXTRA ";
    for (const Arg* a = siguiente; a != args.end(); ++a) {
      if (a != siguiente) salida += ", ";
      salida += nombreTipo(a->Contenido()) + "=" + textoPlano(a->Contenido());
    }
    salida += ")";
  }
  return salida;
}

}  // namespace

std::string SprintfLista(std::string_view formato, std::initializer_list<Arg> args) {
  std::vector<Error> ignorados;
  return formatear(formato, args, false, ignorados);
}

// "vinculado, pero %w" yields a message ending in the cause's text, and Is still finds that cause
// through the new error.
Error ErrorfLista(std::string_view formato, std::initializer_list<Arg> args) {
  std::vector<Error> envueltos;
  std::string mensaje = formatear(formato, args, true, envueltos);
  return Wrap(std::move(mensaje), std::move(envueltos));
}

std::string Quote(std::string_view texto) {
  std::string s = "\"";
  while (!texto.empty()) {
    const Runa r = DecodificarRuna(texto);
    // The length tells a bad byte from a U+FFFD really present in the text, which takes three
    // bytes in UTF-8. Only one byte is consumed, so decoding resumes right after it; 0xFF comes
    // out as "\xff".
    if (r.valor == kRunaInvalida && r.largo == 1 && static_cast<unsigned char>(texto[0]) >= 0x80) {
      s += "\\x";  // a byte that is not UTF-8
      agregarHex(s, static_cast<unsigned char>(texto[0]), 2);
      texto.remove_prefix(1);
      continue;
    }
    texto.remove_prefix(r.largo);
    switch (r.valor) {
      case '"': s += "\\\""; continue;
      case '\\': s += "\\\\"; continue;
      case '\a': s += "\\a"; continue;
      case '\b': s += "\\b"; continue;
      case '\f': s += "\\f"; continue;
      case '\n': s += "\\n"; continue;
      case '\r': s += "\\r"; continue;
      case '\t': s += "\\t"; continue;
      case '\v': s += "\\v"; continue;
      default: break;
    }
    if (esImprimible(r.valor)) {
      AgregarUtf8(s, r.valor);
    } else if (r.valor < 0x80) {
      s += "\\x";
      agregarHex(s, r.valor, 2);
    } else if (r.valor < 0x10000) {
      s += "\\u";
      agregarHex(s, r.valor, 4);
    } else {
      s += "\\U";
      agregarHex(s, r.valor, 8);
    }
  }
  s += '"';
  return s;
}

std::string FormatearReal(double valor) {
  if (std::isnan(valor)) return "NaN";
  if (std::isinf(valor)) return valor > 0 ? "+Inf" : "-Inf";
  // Shortest digits that read back as the same value, in Go's %v form: exponent notation
  // when the decimal exponent is below -4 or at least 6 ("1e+06", "1e-05"), plain otherwise.
  std::array<char, 64> buf{};
  // The scientific form is made first because its exponent decides the notation: 1500000 gives
  // "1.5e+06", exponent 6, and is returned so, while 100000 has exponent 5 and goes on to the
  // plain form.
  auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), valor, std::chars_format::scientific);
  std::string cientifico(buf.data(), fin);
  const auto e = cientifico.find('e');
  const int exponente = std::stoi(cientifico.substr(e + 1));
  if (exponente < -4 || exponente >= 6) {
    if (cientifico.size() - e == 3) cientifico.insert(e + 2, "0");  // two exponent digits at least
    return cientifico;
  }
  // Only exponents from -4 to 5 reach this point, so the plain form is short and fits in buf: 0.25
  // gives "0.25".
  auto [fin2, ec2] = std::to_chars(buf.data(), buf.data() + buf.size(), valor, std::chars_format::fixed);
  return std::string(buf.data(), fin2);
}

}  // namespace base
