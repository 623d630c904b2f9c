// The server API: enrollment, report upload, remote-support state upload and the long poll
// for the web panel's requests. Bodies go as gzip-compressed JSON; a link's calls carry its
// bearer token. Statuses map onto a few error values that the agent runtime acts on.
// The client never logs, never retries, and never puts a token into an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/json_leer.h"
#include "plataforma/http.h"

namespace client {

extern const base::Error& ErrRevocado;    // the server no longer accepts this link's token
extern const base::Error& ErrRechazado;   // the server refused the report as such
extern const base::Error& ErrSinPedidos;  // the server has no request endpoints

struct RespuestaVincular {
  std::string AgenteID;
  std::string Token;
  std::int64_t IntervaloSegundos = 0;
  std::string Empresa;
};

struct RespuestaReporte {
  std::int64_t IntervaloSegundos = 0;  // 0: no change
  std::optional<bool> Continuo;        // unset: no change
};

struct PedidoSoporte {
  std::optional<std::int64_t> RestanteSegundos;
  std::string Host;
  std::string Key;
};

struct RespuestaPedido {
  bool Reportar = false;
  bool Continuo = false;
  std::int64_t IntervaloSegundos = 0;
  std::optional<PedidoSoporte> SoporteRemoto;
};

struct EstadoSoporte {
  bool Permitido = false;
  std::string Estado;
  std::string ID;
  std::string Detalle;
  std::string Version;
};

// Whether a server may be given a code and a token: over https, or over plain http only on this
// same machine (a loopback address or "localhost", for development). An address that names a
// user or a password, or is no http(s) address at all, is refused too.
base::Error ComprobarServidor(std::string_view url);
// A server reached over plain http on another machine: its link's token travels in the clear.
bool SinCifrar(std::string_view url);

// Wire forms, exposed for the development server and the tests.
base::Json AJson(const EstadoSoporte& e);
base::Error DeJson(const base::json::Documento& doc, RespuestaVincular& r);
base::Error DeJson(const base::json::Documento& doc, RespuestaReporte& r);
base::Error DeJson(const base::json::Documento& doc, RespuestaPedido& r);

inline constexpr std::size_t kMaxRespuesta = std::size_t{1} << 20;         // POST answers
inline constexpr std::size_t kMaxRespuestaPedido = std::size_t{64} << 10;  // long-poll answers
inline constexpr std::chrono::milliseconds kLimitePost{30000};
inline constexpr std::chrono::milliseconds kLimitePedido{60000};

class Client {
 public:
  // servidor: the API base URL; trailing "/" are dropped.
  static Client New(std::shared_ptr<plataforma::ClienteHttp> http, std::string_view servidor, std::string_view version);

  // reporte (both calls): the report's compact JSON, sent as it is. The uploads end at once
  // with plataforma::ErrHttpCancelado when parar is requested.
  base::Resultado<RespuestaVincular> Vincular(std::string_view codigo, std::string_view reporte) const;
  base::Resultado<RespuestaReporte> EnviarReporte(std::string_view token, std::string_view reporte,
                                                  std::stop_token parar = {}) const;
  base::Error InformarSoporte(std::string_view token, const EstadoSoporte& estado, std::stop_token parar = {}) const;
  // Ends at once with an error when cancelar is requested.
  base::Resultado<RespuestaPedido> EsperarPedido(std::stop_token cancelar, std::string_view token) const;

  const std::string& Servidor() const { return servidor_; }
  const std::string& Version() const { return version_; }

  // Reads a 2xx answer's JSON into the caller's record.
  using Lector = std::function<base::Error(const base::json::Documento&)>;
  // The POST shared by the first three calls: the HTTP status, or an error with status 0
  // (or with the status when a 2xx answer could not be read by leer).
  base::Resultado<int> Post(std::string_view ruta, std::string_view token, std::string_view cuerpo, const Lector& leer,
                            std::stop_token parar = {}) const;

 private:
  Client(std::shared_ptr<plataforma::ClienteHttp> http, std::string servidor, std::string version)
      : http_(std::move(http)), servidor_(std::move(servidor)), version_(std::move(version)) {}

  std::shared_ptr<plataforma::ClienteHttp> http_;
  std::string servidor_;
  std::string version_;
};

}  // namespace client
