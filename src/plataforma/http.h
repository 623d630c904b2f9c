// One HTTP request and its answer. The implementation follows no redirect by itself unless
// asked (downloads, which carry no token): a 3xx answer comes back as it is, so that a token
// never travels to another origin. Header values
// with a line break are refused (they would smuggle in headers of their own). An error names
// the method and the URL, never a header value (a bearer token must never reach a log).
// Once the status and the headers have arrived, a failure while the body comes (the peer
// closes early, the connection breaks, the time limit passes) no longer fails the request:
// the answer comes back with what was read and cuerpoCortado set. Only a cancellation still
// fails it. One client serves many threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace plataforma {

// Where the body of a large answer goes as it arrives, instead of RespuestaHttp::cuerpo
// (maxCuerpo then does not apply). An error either function returns stops the transfer and
// is what the request fails with, as it is.
struct ReceptorHttp {
  // Once the final answer's headers are in, before its body: its status and the length it
  // announces (-1 when it announces none).
  std::function<base::Error(int estado, std::int64_t largo)> comienzo;
  std::function<base::Error(std::string_view trozo)> trozo;
};

struct PedidoHttp {
  std::string metodo = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;
  std::chrono::milliseconds limite{30000};  // overall, from connect to the last byte
  bool verificarTLS = true;                 // off only for printers' self-signed certificates
  bool usarProxy = true;                    // the system's proxy settings
  std::size_t maxCuerpo = 1 << 20;          // bytes of the answer kept; the rest is not read
  bool seguirRedirecciones = false;         // to http(s) only; never for a request with a token
  ReceptorHttp* receptor = nullptr;         // streams the body instead of keeping it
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
