#pragma once

#include "plataforma/registro.h"

namespace plataforma::windows {

// HKEY_LOCAL_MACHINE in its 64-bit view, whatever the process. Every key is opened with only
// the rights the operation needs and closed on every way out.
class RegistroWindows final : public Registro {
 public:
  base::Resultado<std::vector<std::string>> Subclaves(std::string_view clave) override;
  base::Resultado<std::vector<std::string>> Valores(std::string_view clave) override;
  base::Resultado<std::optional<std::string>> LeerTexto(std::string_view clave, std::string_view valor) override;
  base::Resultado<std::optional<std::uint32_t>> LeerDword(std::string_view clave, std::string_view valor) override;
  base::Error EscribirTexto(std::string_view clave, std::string_view valor, std::string_view dato) override;
  base::Error EscribirDword(std::string_view clave, std::string_view valor, std::uint32_t dato) override;
  base::Resultado<bool> EscribirDwordSiExiste(std::string_view clave, std::string_view valor,
                                              std::uint32_t dato) override;
  base::Error BorrarValor(std::string_view clave, std::string_view valor) override;
  base::Error BorrarArbol(std::string_view clave) override;
};

}  // namespace plataforma::windows
