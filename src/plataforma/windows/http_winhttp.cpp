#include "plataforma/windows/http_winhttp.h"

#include "plataforma/windows/win32.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "base/formato.h"

namespace plataforma::windows {
namespace {

using Reloj = std::chrono::steady_clock;

// What one request shares with WinHTTP. The status callback only records and signals; every
// WinHTTP call is made by the driving thread. WinHTTP may still use the request (send from its
// body, read into its buffer, call back) after a time-out or a cancellation has closed it, so
// this state is shared: the callback keeps its own reference until the handle-closing
// notification, which is the last one a handle gets.
struct Estado {
  HandlePropio avance{CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // an operation completed
  DWORD completado = 0;  // WINHTTP_CALLBACK_STATUS_* of the last completion
  DWORD bytes = 0;
  DWORD error = 0;
  DWORD falloTLS = 0;      // WINHTTP_CALLBACK_STATUS_FLAG_* of a refused certificate
  std::string cuerpo;      // sent from here
  std::wstring cabeceras;  // and these
  std::string bloque;      // received into here
};
using EstadoCompartido = std::shared_ptr<Estado>;

void CALLBACK alAvanzar(HINTERNET /*h*/, DWORD_PTR contexto, DWORD estado, LPVOID info, DWORD largo) {
  auto* referencia = reinterpret_cast<EstadoCompartido*>(contexto);  // NOLINT(performance-no-int-to-ptr)
  if (referencia == nullptr) return;  // the session's and the connection's own notifications
  Estado& e = **referencia;
  switch (estado) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      e.completado = estado;
      SetEvent(e.avance.get());
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      e.completado = estado;
      e.bytes = *static_cast<DWORD*>(info);
      SetEvent(e.avance.get());
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      e.completado = estado;
      e.bytes = largo;
      SetEvent(e.avance.get());
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: e.falloTLS = *static_cast<DWORD*>(info); break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      e.completado = estado;
      e.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      SetEvent(e.avance.get());
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete referencia;  // NOLINT(cppcoreguidelines-owning-memory): the callback's own reference
      break;
    default: break;
  }
}

base::Resultado<InternetPropio> abrirSesion(DWORD acceso, const char* nombreAcceso) {
  InternetPropio sesion(WinHttpOpen(L"", acceso, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!sesion) return {{}, ErrorUltimo(base::Sprintf("WinHttpOpen(%s)", nombreAcceso))};
  const auto callback = WinHttpSetStatusCallback(
      sesion.get(), alAvanzar,
      WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  if (callback == WINHTTP_INVALID_STATUS_CALLBACK) return {{}, ErrorUltimo("WinHttpSetStatusCallback")};
  return {std::move(sesion), {}};
}

// Whether the administrator set the machine-wide WinHTTP proxy ("netsh winhttp set proxy").
bool proxyDeLaMaquina() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) return false;
  const GlobalPropio<LPWSTR> proxy(info.lpszProxy);
  const GlobalPropio<LPWSTR> excepciones(info.lpszProxyBypass);
  return info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy;
}

// The session of the requests that may go through a proxy. The machine-wide WinHTTP setting
// is how an administrator gives a service its proxy, and it wins: asked for the automatic
// kind, some WinHTTP versions would pass it over (Wine's connects directly). Without it, the
// automatic settings (the user's, WPAD, PAC) where WinHTTP offers them (Windows 8.1 and
// later), else that same machine-wide setting, which then means a direct connection.
base::Resultado<InternetPropio> abrirSesionConProxy() {
  if (proxyDeLaMaquina()) return abrirSesion(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, "WINHTTP_ACCESS_TYPE_DEFAULT_PROXY");
  auto automatica = abrirSesion(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, "WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY");
  if (!automatica.error) return automatica;
  return abrirSesion(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, "WINHTTP_ACCESS_TYPE_DEFAULT_PROXY");
}

std::vector<std::pair<std::string, std::string>> leerCabeceras(HINTERNET pedido) {
  std::vector<std::pair<std::string, std::string>> cabeceras;
  DWORD largo = 0;
  WinHttpQueryHeaders(pedido, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &largo,
                      WINHTTP_NO_HEADER_INDEX);
  if (largo == 0) return cabeceras;
  std::wstring bloque(largo / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(pedido, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, bloque.data(), &largo,
                           WINHTTP_NO_HEADER_INDEX)) {
    return cabeceras;
  }
  bloque.resize(largo / sizeof(wchar_t));
  const std::string texto = Estrecho(bloque);
  std::size_t inicio = texto.find("\r\n");  // the status line goes first
  while (inicio != std::string::npos && inicio + 2 < texto.size()) {
    inicio += 2;
    const std::size_t fin = texto.find("\r\n", inicio);
    const std::string linea = texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
    if (auto dos = linea.find(':'); dos != std::string::npos) {
      std::string valor = linea.substr(dos + 1);
      valor.erase(0, valor.find_first_not_of(' '));
      cabeceras.emplace_back(linea.substr(0, dos), valor);
    }
    inicio = fin;
  }
  return cabeceras;
}

// The failure of an asynchronous call, with what the certificate check said when it refused one.
base::Error errorAsincrono(std::string_view llamada, DWORD error, DWORD falloTLS) {
  std::string detalle = ErrorWin32(llamada, error).Mensaje();
  if (falloTLS & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) detalle += "; certificado de una autoridad no confiable";
  if (falloTLS & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) detalle += "; el certificado es de otro nombre";
  if (falloTLS & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) detalle += "; certificado vencido";
  if (falloTLS & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) detalle += "; certificado revocado";
  return base::NewError(detalle);
}

// One request and its answer, in the order Hacer takes the steps. Each step's error names the
// WinHTTP call that failed, after the request's method and URL.
class Intercambio {
 public:
  // revocacion: a checked certificate is also checked against its issuer's revocation list.
  Intercambio(const PedidoHttp& pedido, HINTERNET sesion, const std::stop_token& cancelar, bool revocacion)
      : pedido_(pedido),
        sesion_(sesion),
        revocacion_(revocacion),
        limite_(Reloj::now() + pedido.limite),
        alCancelar_(cancelar, [h = cancelado_.get()] { SetEvent(h); }) {}
  Intercambio(const Intercambio&) = delete;
  Intercambio& operator=(const Intercambio&) = delete;

  base::Error Conectar();
  base::Error ArmarPedido();
  base::Error Enviar();
  base::Error RecibirCabeceras(RespuestaHttp& respuesta);
  // Fails only when cancelled or refused by the receiver: after the headers, any other
  // failure cuts the body short.
  base::Error LeerCuerpo(RespuestaHttp& respuesta);
  // The certificate was refused only because nobody answered whether it was revoked.
  bool RevocacionSinRespuesta() const { return estado_->falloTLS == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED; }

 private:
  base::Error fallo(const base::Error& causa) const {
    return base::Errorf("%s %s: %w", pedido_.metodo, pedido_.url, causa);
  }
  base::Error falloUltimo(std::string_view llamada) const { return fallo(ErrorUltimo(llamada)); }
  // Waits for the completion of llamada, the limit or the cancellation.
  base::Error esperar(DWORD esperado, std::string_view llamada);
  base::Error leerHastaElFin(RespuestaHttp& respuesta);
  // The answer promised more bytes than came.
  bool faltaCuerpo(const RespuestaHttp& respuesta) const;
  // The length the answer announces; -1 when it announces none.
  std::int64_t largoAnunciado() const;
  // The bytes the body has ready (0 at its end), then reading them into estado_->bloque.
  base::Resultado<DWORD> datosDisponibles();
  base::Resultado<DWORD> leer(std::size_t cuanto);
  // A request given up while WinHTTP still works on it is closed on a thread of its own: some
  // WinHTTP versions (Wine's among them) make the close wait until the pending operation
  // ends, which for a silent server is the whole time limit. The caller returns at once.
  void abandonar();

  const PedidoHttp& pedido_;
  HINTERNET sesion_;
  bool revocacion_;
  const Reloj::time_point limite_;
  const EstadoCompartido estado_ = std::make_shared<Estado>();
  // Cancellation is a Win32 event too, so that one wait covers both.
  const HandlePropio cancelado_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  const std::stop_callback<std::function<void()>> alCancelar_;
  std::wstring ruta_;
  bool seguro_ = false;
  DWORD_PTR contexto_ = 0;  // the callback's reference to estado_
  InternetPropio conexion_;
  InternetPropio pedidoWin_;     // closed before the connection
  std::uint64_t recibidos_ = 0;  // bytes of the body read
  base::Error errorReceptor_;
};

base::Error Intercambio::Conectar() {
  const std::wstring url = Ancho(pedido_.url);
  URL_COMPONENTS partes{};
  partes.dwStructSize = sizeof partes;
  partes.dwHostNameLength = static_cast<DWORD>(-1);
  partes.dwUrlPathLength = static_cast<DWORD>(-1);
  partes.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &partes)) {
    return falloUltimo("WinHttpCrackUrl");
  }
  const std::wstring host(partes.lpszHostName, partes.dwHostNameLength);
  ruta_.assign(partes.lpszUrlPath, partes.dwUrlPathLength);
  ruta_.append(partes.lpszExtraInfo, partes.dwExtraInfoLength);
  if (ruta_.empty()) ruta_ = L"/";
  seguro_ = partes.nScheme == INTERNET_SCHEME_HTTPS;
  conexion_ = InternetPropio(WinHttpConnect(sesion_, host.c_str(), partes.nPort, 0));
  if (!conexion_) return falloUltimo("WinHttpConnect");
  return {};
}

base::Error Intercambio::ArmarPedido() {
  if (!estado_->avance || !cancelado_) return falloUltimo("CreateEventW");
  estado_->cuerpo = pedido_.cuerpo;
  for (const auto& [nombre, valor] : pedido_.cabeceras) estado_->cabeceras += Ancho(nombre + ": " + valor + "\r\n");

  const std::wstring metodo = Ancho(pedido_.metodo);
  pedidoWin_ =
      InternetPropio(WinHttpOpenRequest(conexion_.get(), metodo.c_str(), ruta_.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, seguro_ ? WINHTTP_FLAG_SECURE : 0));
  if (!pedidoWin_) return falloUltimo("WinHttpOpenRequest");
  HINTERNET h = pedidoWin_.get();

  // The callback's reference to the state; it lets it go when the handle closes.
  auto referencia = std::make_unique<EstadoCompartido>(estado_);
  contexto_ = reinterpret_cast<DWORD_PTR>(referencia.get());
  if (!WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &contexto_, sizeof contexto_)) {
    return falloUltimo("WinHttpSetOption(CONTEXT_VALUE)");
  }
  (void)referencia.release();
  // WinHTTP's own per-step limits (30 s to receive, by default) must not cut a long poll short:
  // the overall limit is the one that counts.
  const int ms = static_cast<int>(std::min<long long>(pedido_.limite.count(), 0x7fffffff));
  if (!WinHttpSetTimeouts(h, ms, ms, ms, ms)) return falloUltimo("WinHttpSetTimeouts");
  DWORD esperaRespuesta = static_cast<DWORD>(ms);
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &esperaRespuesta, sizeof esperaRespuesta);
  // Followed redirects never go from https to http.
  DWORD politica = pedido_.seguirRedirecciones ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                               : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &politica, sizeof politica)) {
    return falloUltimo("WinHttpSetOption(REDIRECT_POLICY)");
  }
  if (seguro_ && pedido_.verificarTLS && revocacion_) {
    DWORD revocacion = WINHTTP_ENABLE_SSL_REVOCATION;
    if (!WinHttpSetOption(h, WINHTTP_OPTION_ENABLE_FEATURE, &revocacion, sizeof revocacion)) {
      return falloUltimo("WinHttpSetOption(ENABLE_FEATURE)");
    }
  }
  if (seguro_ && !pedido_.verificarTLS) {
    DWORD banderas = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (!WinHttpSetOption(h, WINHTTP_OPTION_SECURITY_FLAGS, &banderas, sizeof banderas)) {
      return falloUltimo("WinHttpSetOption(SECURITY_FLAGS)");
    }
    // A connection whose certificate was not checked is never kept for a later request: some
    // WinHTTP versions (Wine's) pool connections by host and port alone, and a request that
    // checks certificates would take it as it is.
    DWORD sinReuso = WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &sinReuso, sizeof sinReuso)) {
      return falloUltimo("WinHttpSetOption(DISABLE_FEATURE)");
    }
  }
  return {};
}

base::Error Intercambio::Enviar() {
  const auto largo = static_cast<DWORD>(estado_->cuerpo.size());
  // The context given here is the one the callback gets for this request from now on.
  if (!WinHttpSendRequest(pedidoWin_.get(),
                          estado_->cabeceras.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : estado_->cabeceras.c_str(),
                          static_cast<DWORD>(estado_->cabeceras.size()),
                          largo ? estado_->cuerpo.data() : WINHTTP_NO_REQUEST_DATA, largo, largo, contexto_)) {
    return falloUltimo("WinHttpSendRequest");
  }
  return esperar(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, "WinHttpSendRequest");
}

base::Error Intercambio::RecibirCabeceras(RespuestaHttp& respuesta) {
  if (!WinHttpReceiveResponse(pedidoWin_.get(), nullptr)) return falloUltimo("WinHttpReceiveResponse");
  if (base::Error err = esperar(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, "WinHttpReceiveResponse")) return err;
  DWORD codigo = 0;
  DWORD tamano = sizeof codigo;
  if (!WinHttpQueryHeaders(pedidoWin_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &codigo, &tamano, WINHTTP_NO_HEADER_INDEX)) {
    return falloUltimo("WinHttpQueryHeaders(STATUS_CODE)");
  }
  respuesta.estado = static_cast<int>(codigo);
  respuesta.cabeceras = leerCabeceras(pedidoWin_.get());
  if (pedido_.receptor != nullptr && pedido_.receptor->comienzo) {
    if (base::Error err = pedido_.receptor->comienzo(respuesta.estado, largoAnunciado())) {
      abandonar();
      return err;
    }
  }
  return {};
}

std::int64_t Intercambio::largoAnunciado() const {
  std::array<wchar_t, 32> texto{};
  DWORD tamano = sizeof texto;
  if (!WinHttpQueryHeaders(pedidoWin_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, texto.data(),
                           &tamano, WINHTTP_NO_HEADER_INDEX)) {
    return -1;
  }
  std::int64_t n = 0;
  for (std::size_t i = 0; i < tamano / sizeof(wchar_t); ++i) {
    if (texto[i] < L'0' || texto[i] > L'9' || n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return -1;
    n = n * 10 + (texto[i] - L'0');
  }
  return n;
}

base::Error Intercambio::LeerCuerpo(RespuestaHttp& respuesta) {
  base::Error err = leerHastaElFin(respuesta);
  if (errorReceptor_) return errorReceptor_;
  if (base::Is(err, ErrHttpCancelado)) return err;
  // Any other failure only cuts the body short. Some WinHTTP versions (Wine's) take a
  // connection closed early for the end of the body: the promised length tells.
  if (err || (!respuesta.cuerpoTruncado && faltaCuerpo(respuesta))) respuesta.cuerpoCortado = true;
  return {};
}

base::Error Intercambio::leerHastaElFin(RespuestaHttp& respuesta) {
  for (;;) {
    auto [disponibles, err] = datosDisponibles();
    if (err) return err;
    if (disponibles == 0) return {};  // the end of the body
    if (pedido_.receptor != nullptr) {
      auto [leidos, errLeer] = leer(std::min<std::size_t>(disponibles, std::size_t{1} << 16U));
      if (errLeer) return errLeer;
      if (leidos == 0) return {};
      recibidos_ += leidos;
      if (pedido_.receptor->trozo) errorReceptor_ = pedido_.receptor->trozo({estado_->bloque.data(), leidos});
      if (errorReceptor_) {
        abandonar();
        return errorReceptor_;
      }
      continue;
    }
    const std::size_t cabe = pedido_.maxCuerpo - respuesta.cuerpo.size();
    if (cabe == 0) {
      respuesta.cuerpoTruncado = true;  // more is there: it is not read
      return {};
    }
    auto [leidos, errLeer] = leer(std::min<std::size_t>({disponibles, cabe, std::size_t{1} << 16U}));
    if (errLeer) return errLeer;
    if (leidos == 0) return {};
    respuesta.cuerpo.append(estado_->bloque.data(), leidos);
    recibidos_ += leidos;
  }
}

bool Intercambio::faltaCuerpo(const RespuestaHttp& respuesta) const {
  if (pedido_.metodo == "HEAD" || respuesta.estado == 204 || respuesta.estado == 304) return false;
  DWORD prometido = 0;
  DWORD tamano = sizeof prometido;
  return WinHttpQueryHeaders(pedidoWin_.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &prometido, &tamano, WINHTTP_NO_HEADER_INDEX) &&
         recibidos_ < prometido;
}

base::Resultado<DWORD> Intercambio::datosDisponibles() {
  if (!WinHttpQueryDataAvailable(pedidoWin_.get(), nullptr)) return {0, falloUltimo("WinHttpQueryDataAvailable")};
  if (base::Error err = esperar(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, "WinHttpQueryDataAvailable")) return {0, err};
  return {estado_->bytes, {}};
}

base::Resultado<DWORD> Intercambio::leer(std::size_t cuanto) {
  estado_->bloque.resize(cuanto);
  if (!WinHttpReadData(pedidoWin_.get(), estado_->bloque.data(), static_cast<DWORD>(cuanto), nullptr)) {
    return {0, falloUltimo("WinHttpReadData")};
  }
  if (base::Error err = esperar(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, "WinHttpReadData")) return {0, err};
  return {estado_->bytes, {}};
}

base::Error Intercambio::esperar(DWORD esperado, std::string_view llamada) {
  const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite_ - Reloj::now()).count();
  const std::array<HANDLE, 2> eventos{estado_->avance.get(), cancelado_.get()};
  const DWORD r = WaitForMultipleObjects(2, eventos.data(), FALSE, static_cast<DWORD>(std::max<long long>(resta, 0)));
  if (r == WAIT_OBJECT_0 + 1 || r == WAIT_TIMEOUT) {
    abandonar();
    return fallo(r == WAIT_TIMEOUT ? ErrHttpTiempoAgotado : ErrHttpCancelado);
  }
  if (r != WAIT_OBJECT_0) return falloUltimo("WaitForMultipleObjects");
  if (estado_->completado == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
    return fallo(errorAsincrono(llamada, estado_->error, estado_->falloTLS));
  }
  if (estado_->completado != esperado) {
    return fallo(base::Errorf("%s: aviso inesperado 0x%x", llamada, estado_->completado));
  }
  return {};
}

void Intercambio::abandonar() {
  std::thread([p = std::move(pedidoWin_), c = std::move(conexion_)]() mutable {
    p.Reset();
    c.Reset();
  }).detach();
}

}  // namespace

// One session with the proxy settings and one without, each opened when first needed.
struct ClienteHttpWinHttp::Sesiones {
  std::mutex mu;
  InternetPropio conProxy;
  InternetPropio sinProxy;

  base::Resultado<HINTERNET> De(bool usarProxy) {
    const std::lock_guard lock(mu);
    InternetPropio& propia = usarProxy ? conProxy : sinProxy;
    if (!propia) {
      auto [nueva, err] =
          usarProxy ? abrirSesionConProxy() : abrirSesion(WINHTTP_ACCESS_TYPE_NO_PROXY, "WINHTTP_ACCESS_TYPE_NO_PROXY");
      if (err) return {nullptr, err};
      propia = std::move(nueva);
    }
    return {propia.get(), {}};
  }
};

namespace {

base::Resultado<RespuestaHttp> intentar(const PedidoHttp& pedido, HINTERNET sesion, const std::stop_token& cancelar,
                                        bool revocacion, bool& revocacionSinRespuesta) {
  Intercambio intercambio(pedido, sesion, cancelar, revocacion);
  RespuestaHttp respuesta;
  revocacionSinRespuesta = false;
  if (base::Error err = intercambio.Conectar()) return {{}, err};
  if (base::Error err = intercambio.ArmarPedido()) return {{}, err};
  if (base::Error err = intercambio.Enviar()) {
    revocacionSinRespuesta = revocacion && intercambio.RevocacionSinRespuesta();
    return {{}, err};
  }
  if (base::Error err = intercambio.RecibirCabeceras(respuesta)) return {{}, err};
  if (base::Error err = intercambio.LeerCuerpo(respuesta)) return {{}, err};
  return {std::move(respuesta), {}};
}

}  // namespace

ClienteHttpWinHttp::ClienteHttpWinHttp() : sesiones_(std::make_unique<Sesiones>()) {}
ClienteHttpWinHttp::~ClienteHttpWinHttp() = default;

base::Resultado<RespuestaHttp> ClienteHttpWinHttp::Hacer(const PedidoHttp& pedido, std::stop_token cancelar) {
  if (base::Error err = ValidarPedidoHttp(pedido)) return {{}, err};
  auto [sesion, errSesion] = sesiones_->De(pedido.usarProxy);
  if (errSesion) return {{}, base::Errorf("%s %s: %w", pedido.metodo, pedido.url, errSesion)};

  // A certificate is checked for revocation too. When its list or responder cannot be reached
  // (a network that lets only the server through), the request is made again without that
  // check, as browsers do: a revoked certificate is refused wherever the answer comes, and no PC
  // is left unmonitored by a firewall rule.
  bool sinRespuesta = false;
  auto r = intentar(pedido, sesion, cancelar, true, sinRespuesta);
  if (sinRespuesta) r = intentar(pedido, sesion, cancelar, false, sinRespuesta);
  return r;
}

}  // namespace plataforma::windows
