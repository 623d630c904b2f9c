// Reading JSON that comes from outside (config.json, the server's answers) with the rules the
// agent relies on: a missing key or a null leaves the field as it was; a value of the wrong
// type is an error that names the key; keys nobody asks for are ignored.
//
// Such text holds bearer tokens, so no error ever quotes it: a syntax error says what kind of
// fault it is and at which byte, a type error names the key, the expected and the found type
// and the byte where the value starts. The messages of the JSON library quote what they read
// and never get out of this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace base::json {

// Deeper nesting is refused: nothing the agent reads goes beyond a few levels.
inline constexpr std::size_t kMaxAnidamiento = 64;

// The object's value for the key, or nullptr when it is missing or null.
const Json* Campo(const Json& objeto, std::string_view clave);

// A parsed document that remembers where each of its values begins in the text.
class Documento {
 public:
  const Json& Raiz() const { return raiz_; }
  Json Soltar() && { return std::move(raiz_); }
  // Byte offset in the text where the value begins; npos for a value of another document.
  std::size_t Posicion(const Json& valor) const;

  // "json: <fault> (byte N)", N where the value begins.
  Error Falla(const Json& valor, std::string_view falla) const;
  Error ErrorTipo(std::string_view clave, std::string_view tipo, const Json& valor) const;

  Error LeerTexto(const Json& objeto, std::string_view clave, std::string& destino) const;
  Error LeerBool(const Json& objeto, std::string_view clave, bool& destino) const;
  // A signed 64-bit integer; fractions, exponents and values out of range are errors.
  Error LeerEntero(const Json& objeto, std::string_view clave, std::int64_t& destino) const;
  // Optional fields: a null or missing key leaves them unset.
  Error LeerBoolOpcional(const Json& objeto, std::string_view clave, std::optional<bool>& destino) const;
  Error LeerEnteroOpcional(const Json& objeto, std::string_view clave, std::optional<std::int64_t>& destino) const;

  // Where each value began: children in the order of the array, or of the object's slots.
  struct Nodo {
    std::size_t inicio = 0;
    std::vector<Nodo> hijos;
  };

 private:
  friend class ConstructorDocumento;

  Json raiz_;
  Nodo posiciones_;
};

// Parses a whole document; a fault comes back as an error value, never thrown.
Resultado<Documento> ParsearDocumento(std::string_view texto);
// The same, for callers that need only the value.
Resultado<Json> Parsear(std::string_view texto);

}  // namespace base::json
