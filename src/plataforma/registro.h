// The registry, under HKEY_LOCAL_MACHINE. Paths are "SOFTWARE\\..." relative to it. A
// missing key or value is an empty optional, not an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plataforma {

class Registro {
 public:
  virtual ~Registro() = default;
  // Names of the direct subkeys; empty when the key does not exist.
  virtual base::Resultado<std::vector<std::string>> Subclaves(std::string_view clave) = 0;
  // Names of the values of a key; empty when the key does not exist.
  virtual base::Resultado<std::vector<std::string>> Valores(std::string_view clave) = 0;
  virtual base::Resultado<std::optional<std::string>> LeerTexto(std::string_view clave, std::string_view valor) = 0;
  virtual base::Resultado<std::optional<std::uint32_t>> LeerDword(std::string_view clave, std::string_view valor) = 0;
  // Creates the key when missing.
  virtual base::Error EscribirTexto(std::string_view clave, std::string_view valor, std::string_view dato) = 0;
  virtual base::Error EscribirDword(std::string_view clave, std::string_view valor, std::uint32_t dato) = 0;
  // Only into a key that exists: false, with nothing written or created, when it does not.
  virtual base::Resultado<bool> EscribirDwordSiExiste(std::string_view clave, std::string_view valor,
                                                      std::uint32_t dato) = 0;
  virtual base::Error BorrarValor(std::string_view clave, std::string_view valor) = 0;
  // Deletes the key and everything below it; a missing key is not an error.
  virtual base::Error BorrarArbol(std::string_view clave) = 0;
};

}  // namespace plataforma
