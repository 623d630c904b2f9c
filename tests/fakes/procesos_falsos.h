#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/procesos.h"

namespace fakes {

// Child processes that are never started: every request is recorded, and the test's answer
// function says what the program did (exit code 0 and no output unless told).
class ProcesosFalsos final : public plataforma::Procesos {
 public:
  using Respuesta = std::function<base::Resultado<plataforma::ResultadoProceso>(const plataforma::PedidoProceso&)>;

  base::Resultado<plataforma::ResultadoProceso> Ejecutar(const plataforma::PedidoProceso& pedido) override {
    Respuesta r;
    {
      const std::lock_guard lock(mu_);
      pedidos_.push_back(pedido);
      r = responder;
    }
    if (!r) return {{}, {}};
    return r(pedido);
  }
  base::Error IniciarDesacoplado(const plataforma::PedidoProceso& pedido) override {
    const std::lock_guard lock(mu_);
    desacoplados_.push_back(pedido);
    return {};
  }

  // The requests so far, and forgets them.
  std::vector<plataforma::PedidoProceso> Pedidos() {
    const std::lock_guard lock(mu_);
    return std::exchange(pedidos_, {});
  }
  std::vector<plataforma::PedidoProceso> Desacoplados() {
    const std::lock_guard lock(mu_);
    return std::exchange(desacoplados_, {});
  }
  // Each request as one line: the program, then each argument in brackets.
  std::vector<std::string> Lineas() {
    std::vector<std::string> lineas;
    for (const auto& p : Pedidos()) {
      std::string l = p.ejecutable;
      for (const auto& a : p.argumentos) l += " [" + a + "]";
      lineas.push_back(std::move(l));
    }
    return lineas;
  }

  Respuesta responder;

 private:
  std::mutex mu_;
  std::vector<plataforma::PedidoProceso> pedidos_;
  std::vector<plataforma::PedidoProceso> desacoplados_;
};

}  // namespace fakes
