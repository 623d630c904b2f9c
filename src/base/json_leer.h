// Reading typed fields out of parsed JSON with the rules the agent's files and the server's
// answers rely on: a missing key or a null leaves the field as it was; a value of the wrong
// type is an error that names the key; keys nobody asks for are ignored.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/formato.h"
#include "base/json.h"

namespace base::json {

// The object's value for the key, or nullptr when it is missing or null.
inline const Json* Campo(const Json& objeto, std::string_view clave) {
  const auto it = objeto.find(clave);
  if (it == objeto.end() || it->is_null()) return nullptr;
  return &*it;
}

inline Error ErrorTipo(std::string_view clave, std::string_view tipo, const Json& valor) {
  return Errorf("json: el campo %q no es %s sino %s", clave, tipo, valor.type_name());
}

inline Error LeerTexto(const Json& objeto, std::string_view clave, std::string& destino) {
  const Json* v = Campo(objeto, clave);
  if (v == nullptr) return {};
  if (!v->is_string()) return ErrorTipo(clave, "un texto", *v);
  destino = v->get<std::string>();
  return {};
}

inline Error LeerBool(const Json& objeto, std::string_view clave, bool& destino) {
  const Json* v = Campo(objeto, clave);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return ErrorTipo(clave, "un booleano", *v);
  destino = v->get<bool>();
  return {};
}

// A signed 64-bit integer; fractions, exponents and values out of range are errors.
inline Error LeerEntero(const Json& objeto, std::string_view clave, std::int64_t& destino) {
  const Json* v = Campo(objeto, clave);
  if (v == nullptr) return {};
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Errorf("json: el campo %q está fuera de rango", clave);
    }
    destino = static_cast<std::int64_t>(n);
    return {};
  }
  if (!v->is_number_integer()) return ErrorTipo(clave, "un entero", *v);
  destino = v->get<std::int64_t>();
  return {};
}

// Optional fields: a null or missing key leaves them unset.
inline Error LeerBoolOpcional(const Json& objeto, std::string_view clave, std::optional<bool>& destino) {
  const auto it = objeto.find(clave);
  if (it == objeto.end()) return {};
  if (it->is_null()) {
    destino.reset();
    return {};
  }
  bool b = false;
  if (Error e = LeerBool(objeto, clave, b)) return e;
  destino = b;
  return {};
}

inline Error LeerEnteroOpcional(const Json& objeto, std::string_view clave, std::optional<std::int64_t>& destino) {
  const auto it = objeto.find(clave);
  if (it == objeto.end()) return {};
  if (it->is_null()) {
    destino.reset();
    return {};
  }
  std::int64_t n = 0;
  if (Error e = LeerEntero(objeto, clave, n)) return e;
  destino = n;
  return {};
}

// Parses a whole document; a syntax error comes back as an error value, never thrown.
inline Resultado<Json> Parsear(std::string_view texto) {
  try {
    return {Json::parse(texto), {}};
  } catch (const Json::exception& e) {
    return {{}, NewError(std::string("json: ") + e.what())};
  }
}

}  // namespace base::json
