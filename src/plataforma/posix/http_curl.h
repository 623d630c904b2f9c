#pragma once

#include "plataforma/http.h"

namespace plataforma::posix {

// HTTP over libcurl. Each request has its own easy handle driven by a multi handle, so that a
// cancellation wakes the transfer at once instead of at the next progress tick.
class ClienteHttpCurl final : public ClienteHttp {
 public:
  ClienteHttpCurl();
  base::Resultado<RespuestaHttp> Hacer(const PedidoHttp& pedido, std::stop_token cancelar) override;
};

}  // namespace plataforma::posix
