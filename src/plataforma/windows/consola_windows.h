/*
 * Declares the Windows implementation of the Consola interface, which adds no data members; its
 * calls return failures as base::Error or base::Resultado, except EsAdministrador, whose plain
 * bool cannot carry an error.
 */
#pragma once

#include "plataforma/consola.h"

namespace plataforma::windows {

class ConsolaWindows final : public Consola {
 public:
  base::Error EscribirSalida(std::string_view texto) override;
  base::Error EscribirError(std::string_view texto) override;
  base::Resultado<std::string> LeerLinea() override;
  bool EsAdministrador() override;
  base::Error RelanzarElevado(const std::vector<std::string>& argumentos) override;
  base::Error SinInterrupciones(const std::function<base::Error()>& paso) override;
};

}  // namespace plataforma::windows
