#pragma once

#include <atomic>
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
  base::Error SinInterrupciones(const std::function<base::Error()>& paso) override {
    ++pasosSinInterrupcion;
    sinInterrupcion = true;
    base::Error err = paso();
    sinInterrupcion = false;
    return err;
  }

  std::string salida;
  std::string errores;
  std::deque<std::string> entrada;
  bool administrador = false;
  std::vector<std::vector<std::string>> relanzadoCon;
  base::Error falloRelanzar;  // what asking for elevation returns (a refusal, say)
  // While a step that must not be interrupted runs, and how many ran.
  std::atomic<bool> sinInterrupcion{false};
  int pasosSinInterrupcion = 0;

 private:
  std::mutex mu_;
};

}  // namespace fakes
