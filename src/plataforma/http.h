// One HTTP request and its answer. The implementation follows no redirect by itself: a 3xx
// answer comes back as it is, so that a token never travels to another origin. Header values
// with a line break are refused (they would smuggle in headers of their own). An error names
// the method and the URL, never a header value (a bearer token must never reach a log).
// Once the status and the headers have arrived, a failure while the body comes (the peer
// closes early, the connection breaks, the time limit passes) no longer fails the request:
// the answer comes back with what was read and cuerpoCortado set. Only a cancellation still
// fails it. One client serves many threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace plataforma {

struct PedidoHttp {
  std::string metodo = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;
  std::chrono::milliseconds limite{30000};  // overall, from connect to the last byte
  bool verificarTLS = true;                 // off only for printers' self-signed certificates
  bool usarProxy = true;                    // the system's proxy settings
  std::size_t maxCuerpo = 1 << 20;          // bytes of the answer kept; the rest is not read
};

struct RespuestaHttp {
  int estado = 0;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;
  bool cuerpoTruncado = false;  // the answer had more than maxCuerpo bytes
  bool cuerpoCortado = false;   // the body ended early: the peer closed, or the time limit passed
};

// The request was cancelled through its stop token.
extern const base::Error& ErrHttpCancelado;
// The overall time limit passed before the answer's headers were read.
extern const base::Error& ErrHttpTiempoAgotado;

// Checks what every implementation refuses before sending: a method that is not a token, a
// URL that is not http(s) (in any letter case), a header name or value with a line break or NUL.
base::Error ValidarPedidoHttp(const PedidoHttp& pedido);

class ClienteHttp {
 public:
  virtual ~ClienteHttp() = default;
  virtual base::Resultado<RespuestaHttp> Hacer(const PedidoHttp& pedido, std::stop_token cancelar) = 0;
};

}  // namespace plataforma
