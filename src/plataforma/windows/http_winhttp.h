#pragma once

#include <memory>
#include <mutex>

#include "plataforma/http.h"

namespace plataforma::windows {

// HTTP over WinHTTP in asynchronous mode: the calling thread drives each request and waits on
// it with the remaining time, so that the overall limit and a cancellation end it at once (by
// closing the request handle, the one way WinHTTP offers). Certificates are checked unless
// the request turns that off. Unless it turns the proxy off, the request goes through the
// machine-wide WinHTTP proxy when an administrator set one ("netsh winhttp set proxy"), and
// otherwise through what WinHTTP's automatic proxy settings say. Redirects are never followed.
class ClienteHttpWinHttp final : public ClienteHttp {
 public:
  ClienteHttpWinHttp();
  ~ClienteHttpWinHttp() override;
  ClienteHttpWinHttp(const ClienteHttpWinHttp&) = delete;
  ClienteHttpWinHttp& operator=(const ClienteHttpWinHttp&) = delete;

  base::Resultado<RespuestaHttp> Hacer(const PedidoHttp& pedido, std::stop_token cancelar) override;

 private:
  struct Sesiones;
  std::unique_ptr<Sesiones> sesiones_;
};

}  // namespace plataforma::windows
