#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/formato.h"
#include "plataforma/procesos.h"

namespace fakes {

// Child processes that are never started: every request is recorded, and the test's answer
// function says what the program did (exit code 0 and no output unless told). The request's
// stop is honoured as the real runner does: asked before, the answer is not called; asked
// while the answer runs (a child that hangs waits there for it), what the answer says is
// dropped. Either way the request fails with ErrProcesoDetenido, named after the program.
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
    const auto detenido = [&]() -> base::Resultado<plataforma::ResultadoProceso> {
      return {{}, base::Errorf("%s: %w", pedido.ejecutable, plataforma::ErrProcesoDetenido)};
    };
    if (pedido.detener.stop_requested()) return detenido();
    if (!r) return {{}, {}};
    auto resultado = r(pedido);
    if (pedido.detener.stop_requested()) return detenido();
    return resultado;
  }
  base::Error IniciarDesacoplado(const plataforma::PedidoProceso& pedido) override {
    const std::lock_guard lock(mu_);
    desacoplados_.push_back(pedido);
    return {};
  }

  base::Resultado<std::filesystem::path> RutaImagen(std::uint32_t pid) override {
    const std::lock_guard lock(mu_);
    const auto it = imagenes.find(pid);
    if (it == imagenes.end()) return {{}, base::Errorf("OpenProcess(%d): no existe el proceso", pid)};
    return {it->second, {}};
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
  // The running processes' image files, by process id (set before the code under test runs).
  std::map<std::uint32_t, std::filesystem::path> imagenes;

 private:
  std::mutex mu_;
  std::vector<plataforma::PedidoProceso> pedidos_;
  std::vector<plataforma::PedidoProceso> desacoplados_;
};

}  // namespace fakes
