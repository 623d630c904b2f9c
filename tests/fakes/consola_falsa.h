#pragma once

#include <deque>
#include <mutex>

#include "plataforma/consola.h"

namespace fakes {

// Records what is written to each stream; reads lines from a script.
class ConsolaFalsa final : public plataforma::Consola {
 public:
  base::Error EscribirSalida(std::string_view texto) override {
    const std::lock_guard lock(mu_);
    salida += texto;
    return {};
  }
  base::Error EscribirError(std::string_view texto) override {
    const std::lock_guard lock(mu_);
    errores += texto;
    return {};
  }
  base::Resultado<std::string> LeerLinea() override {
    const std::lock_guard lock(mu_);
    if (entrada.empty()) return {{}, base::NewError("fin de la entrada")};
    std::string linea = entrada.front();
    entrada.pop_front();
    return {linea, {}};
  }
  bool EsAdministrador() override { return administrador; }
  base::Error RelanzarElevado(const std::vector<std::string>& argumentos) override {
    relanzadoCon.push_back(argumentos);
    return falloRelanzar;
  }

  std::string salida;
  std::string errores;
  std::deque<std::string> entrada;
  bool administrador = false;
  std::vector<std::vector<std::string>> relanzadoCon;
  base::Error falloRelanzar;  // what asking for elevation returns (a refusal, say)

 private:
  std::mutex mu_;
};

}  // namespace fakes
