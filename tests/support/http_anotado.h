// Wraps a real HTTP client and notes each request's URL with its status (0 for a transport
// error), so that a test can tell which of the printer URLs answered.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/http.h"

namespace pruebas {

class HttpAnotado final : public plataforma::ClienteHttp {
 public:
  explicit HttpAnotado(plataforma::ClienteHttp& real) : real_(real) {}
  base::Resultado<plataforma::RespuestaHttp> Hacer(const plataforma::PedidoHttp& pedido,
                                                   std::stop_token cancelar) override {
    auto r = real_.Hacer(pedido, std::move(cancelar));
    const std::lock_guard lock(mu_);
    notas_.emplace_back(pedido.url, r.error ? 0 : r.valor.estado);
    if (r.error) errores_.push_back(r.error.Mensaje());
    return r;
  }
  std::vector<std::pair<std::string, int>> Notas() {
    const std::lock_guard lock(mu_);
    return notas_;
  }
  std::vector<std::string> Errores() {
    const std::lock_guard lock(mu_);
    return errores_;
  }

 private:
  plataforma::ClienteHttp& real_;
  std::mutex mu_;
  std::vector<std::pair<std::string, int>> notas_;
  std::vector<std::string> errores_;
};

}  // namespace pruebas
