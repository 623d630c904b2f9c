/*
 * Serialises a Json tree by recursive descent, appending everything to one string. escribir
 * chooses the form by value type and hands texts and object keys to escribirTexto and reals to
 * escribirReal. An error stops the walk and travels up to CodificarJSON, which returns it without
 * the partial text.
 */
#include "base/json.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/formato.h"
#include "base/utf.h"

namespace base {
namespace {

void escribirTexto(std::string& s, std::string_view texto) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  auto unicode = [&](unsigned v) {
    s += "\\u";
    for (int i = 3; i >= 0; --i) s.push_back(kHex[(v >> (4U * static_cast<unsigned>(i))) & 0xFU]);
  };
  s.push_back('"');
  // Advances one decoded rune at a time, so r.largo must be at least 1 for the loop to end.
  while (!texto.empty()) {
    const Runa r = DecodificarRuna(texto);
    texto.remove_prefix(r.largo);
    switch (r.valor) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      case '\b': s += "\\b"; break;
      case '\f': s += "\\f"; break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029: unicode(r.valor); break;
      default:
        if (r.valor < 0x20) {
          unicode(r.valor);
        } else {
          AgregarUtf8(s, r.valor);
        }
    }
  }
  s.push_back('"');
}

// Go's encoding of a float64: fixed notation with the shortest digits, exponent notation
// only below 1e-6 or from 1e21 on, with "e-07" written "e-7".
Error escribirReal(std::string& s, double valor) {
  if (!std::isfinite(valor)) return Errorf("json: valor no representable: %s", FormatearReal(valor));
  // The longest output is about 25 characters (sign, "0.00000" and 17 digits), so ec is not
  // checked.
  std::array<char, 64> buf{};
  const double magnitud = std::fabs(valor);
  // Zero is excluded because it is below 1e-6 and would otherwise come out as "0e+00".
  const bool exponente = magnitud != 0 && (magnitud < 1e-6 || magnitud >= 1e21);
  auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), valor,
                                 exponente ? std::chars_format::scientific : std::chars_format::fixed);
  std::string texto(buf.data(), fin);
  if (exponente) {
    const auto e = texto.find('e');
    // Exactly four characters from the 'e' means a two-digit exponent: "1e-07" loses its zero,
    // while "1e-10" and "1e-100" stay as they are.
    if (e != std::string::npos && texto.size() - e == 4 && texto[e + 1] == '-' && texto[e + 2] == '0') {
      texto.erase(e + 2, 1);
    }
  }
  s += texto;
  return {};
}

// nivel is the depth of v itself: children are indented one level deeper, and the closing bracket
// returns to nivel.
Error escribir(std::string& s, const Json& v, EstiloJSON estilo, int nivel) {
  const bool indentar = estilo == EstiloJSON::Indentado;
  auto nuevaLinea = [&](int n) {
    if (!indentar) return;
    s.push_back('\n');
    s.append(static_cast<std::size_t>(n) * 2, ' ');
  };
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: s += "null"; return {};
    case Json::value_t::boolean: s += v.get<bool>() ? "true" : "false"; return {};
    case Json::value_t::number_integer: s += std::to_string(v.get<std::int64_t>()); return {};
    // Kept apart from the signed case, since values above the int64 maximum would turn negative
    // there.
    case Json::value_t::number_unsigned: s += std::to_string(v.get<std::uint64_t>()); return {};
    case Json::value_t::number_float: return escribirReal(s, v.get<double>());
    case Json::value_t::string: escribirTexto(s, v.get_ref<const std::string&>()); return {};
    case Json::value_t::binary: return NewError("json: no se escriben datos binarios");
    case Json::value_t::array: {
      // Returns early so that the indented style does not put a line break between the brackets.
      if (v.empty()) {
        s += "[]";
        return {};
      }
      s.push_back('[');
      bool primero = true;
      for (const Json& elemento : v) {
        // The comma precedes each element except the first, so none trails before the bracket.
        if (!primero) s.push_back(',');
        primero = false;
        nuevaLinea(nivel + 1);
        if (Error err = escribir(s, elemento, estilo, nivel + 1)) return err;
      }
      nuevaLinea(nivel);
      s.push_back(']');
      return {};
    }
    case Json::value_t::object: {
      if (v.empty()) {
        s += "{}";
        return {};
      }
      s.push_back('{');
      bool primero = true;
      for (const auto& [clave, valor] : v.items()) {
        if (!primero) s.push_back(',');
        primero = false;
        nuevaLinea(nivel + 1);
        escribirTexto(s, clave);
        s += indentar ? ": " : ":";
        if (Error err = escribir(s, valor, estilo, nivel + 1)) return err;
      }
      nuevaLinea(nivel);
      s.push_back('}');
      return {};
    }
  }
  return {};
}

}  // namespace

Resultado<std::string> CodificarJSON(const Json& valor, EstiloJSON estilo) {
  std::string s;
  if (Error err = escribir(s, valor, estilo, 0)) return {{}, err};
  return {std::move(s), {}};
}

}  // namespace base
