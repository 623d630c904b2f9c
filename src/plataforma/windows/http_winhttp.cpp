#include "plataforma/windows/http_winhttp.h"

// clang-format off
#include "plataforma/windows/win32.h"
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <array>
#include <chrono>

#include "base/formato.h"

namespace plataforma::windows {
namespace {

using Reloj = std::chrono::steady_clock;

struct CerrarInternet {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using InternetPropio = std::unique_ptr<void, CerrarInternet>;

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

void CALLBACK AlAvanzar(HINTERNET /*h*/, DWORD_PTR contexto, DWORD estado, LPVOID info, DWORD largo) {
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

base::Resultado<InternetPropio> AbrirSesion(bool conProxy) {
  const DWORD acceso = conProxy ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
  HINTERNET h = WinHttpOpen(L"", acceso, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (h == nullptr && conProxy) {
    // Before Windows 8.1 (and on Wine): the proxy configured for WinHTTP (netsh winhttp).
    h = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                    WINHTTP_FLAG_ASYNC);
  }
  if (h == nullptr) return {{}, ErrorUltimo("WinHttpOpen")};
  InternetPropio sesion(h);
  const auto callback = WinHttpSetStatusCallback(
      h, AlAvanzar,
      WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  if (callback == WINHTTP_INVALID_STATUS_CALLBACK) return {{}, ErrorUltimo("WinHttpSetStatusCallback")};
  return {std::move(sesion), {}};
}

std::vector<std::pair<std::string, std::string>> LeerCabeceras(HINTERNET pedido) {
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

// The text of a WinHTTP failure, with what the certificate check said when it refused one.
std::string Detalle(DWORD error, DWORD falloTLS) {
  std::string detalle = ErrorWin32("WinHTTP", error).Mensaje();
  if (falloTLS & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) detalle += "; certificado de una autoridad no confiable";
  if (falloTLS & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) detalle += "; el certificado es de otro nombre";
  if (falloTLS & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) detalle += "; certificado vencido";
  return detalle;
}

}  // namespace

struct ClienteHttpWinHttp::Sesiones {
  std::mutex mu;
  InternetPropio conProxy;
  InternetPropio sinProxy;
};

ClienteHttpWinHttp::ClienteHttpWinHttp() : sesiones_(std::make_unique<Sesiones>()) {}
ClienteHttpWinHttp::~ClienteHttpWinHttp() = default;

base::Resultado<RespuestaHttp> ClienteHttpWinHttp::Hacer(const PedidoHttp& pedido, std::stop_token cancelar) {
  if (base::Error err = ValidarPedidoHttp(pedido)) return {{}, err};
  auto fallo = [&](const base::Error& causa) { return base::Errorf("%s %s: %w", pedido.metodo, pedido.url, causa); };
  const auto limite = Reloj::now() + pedido.limite;

  HINTERNET sesion = nullptr;
  {
    const std::lock_guard lock(sesiones_->mu);
    InternetPropio& propia = pedido.usarProxy ? sesiones_->conProxy : sesiones_->sinProxy;
    if (!propia) {
      auto [nueva, err] = AbrirSesion(pedido.usarProxy);
      if (err) return {{}, fallo(err)};
      propia = std::move(nueva);
    }
    sesion = propia.get();
  }

  const std::wstring url = Ancho(pedido.url);
  URL_COMPONENTS partes{};
  partes.dwStructSize = sizeof partes;
  partes.dwHostNameLength = static_cast<DWORD>(-1);
  partes.dwUrlPathLength = static_cast<DWORD>(-1);
  partes.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &partes)) {
    return {{}, fallo(ErrorUltimo("WinHttpCrackUrl"))};
  }
  const std::wstring host(partes.lpszHostName, partes.dwHostNameLength);
  std::wstring ruta(partes.lpszUrlPath, partes.dwUrlPathLength);
  ruta.append(partes.lpszExtraInfo, partes.dwExtraInfoLength);
  if (ruta.empty()) ruta = L"/";
  const bool seguro = partes.nScheme == INTERNET_SCHEME_HTTPS;

  const InternetPropio conexion(WinHttpConnect(sesion, host.c_str(), partes.nPort, 0));
  if (!conexion) return {{}, fallo(ErrorUltimo("WinHttpConnect"))};

  const auto estado = std::make_shared<Estado>();
  if (!estado->avance) return {{}, fallo(ErrorUltimo("CreateEventW"))};
  estado->cuerpo = pedido.cuerpo;
  for (const auto& [nombre, valor] : pedido.cabeceras) estado->cabeceras += Ancho(nombre + ": " + valor + "\r\n");
  // Cancellation is a Win32 event too, so that one wait covers both.
  const HandlePropio cancelado(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!cancelado) return {{}, fallo(ErrorUltimo("CreateEventW"))};
  const std::stop_callback alCancelar(cancelar, [h = cancelado.get()] { SetEvent(h); });

  const std::wstring metodo = Ancho(pedido.metodo);
  const InternetPropio hPedido(WinHttpOpenRequest(conexion.get(), metodo.c_str(), ruta.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  seguro ? WINHTTP_FLAG_SECURE : 0));
  if (!hPedido) return {{}, fallo(ErrorUltimo("WinHttpOpenRequest"))};
  HINTERNET h = hPedido.get();

  // The callback's reference to the state; it lets it go when the handle closes.
  auto referencia = std::make_unique<EstadoCompartido>(estado);
  auto contexto = reinterpret_cast<DWORD_PTR>(referencia.get());
  if (!WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &contexto, sizeof contexto)) {
    return {{}, fallo(ErrorUltimo("WinHttpSetOption(CONTEXT_VALUE)"))};
  }
  (void)referencia.release();
  // WinHTTP's own per-step limits (30 s to receive, by default) must not cut a long poll short:
  // the overall limit below is the one that counts.
  const int ms = static_cast<int>(std::min<long long>(pedido.limite.count(), 0x7fffffff));
  if (!WinHttpSetTimeouts(h, ms, ms, ms, ms)) return {{}, fallo(ErrorUltimo("WinHttpSetTimeouts"))};
  DWORD politica = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &politica, sizeof politica)) {
    return {{}, fallo(ErrorUltimo("WinHttpSetOption(REDIRECT_POLICY)"))};
  }
  if (seguro && !pedido.verificarTLS) {
    DWORD banderas = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (!WinHttpSetOption(h, WINHTTP_OPTION_SECURITY_FLAGS, &banderas, sizeof banderas)) {
      return {{}, fallo(ErrorUltimo("WinHttpSetOption(SECURITY_FLAGS)"))};
    }
  }

  // Waits for the next completion, the limit or the cancellation.
  auto esperar = [&](DWORD esperado) -> base::Error {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
    const std::array<HANDLE, 2> eventos{estado->avance.get(), cancelado.get()};
    const DWORD r = WaitForMultipleObjects(2, eventos.data(), FALSE, static_cast<DWORD>(std::max<long long>(resta, 0)));
    if (r == WAIT_OBJECT_0 + 1) return fallo(ErrHttpCancelado);
    if (r == WAIT_TIMEOUT) return fallo(ErrHttpTiempoAgotado);
    if (r != WAIT_OBJECT_0) return fallo(ErrorUltimo("WaitForMultipleObjects"));
    if (estado->completado == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
      return fallo(base::NewError(Detalle(estado->error, estado->falloTLS)));
    }
    if (estado->completado != esperado) return fallo(base::NewError("WinHTTP: aviso inesperado"));
    return {};
  };

  const auto largoCuerpo = static_cast<DWORD>(estado->cuerpo.size());
  if (!WinHttpSendRequest(h, estado->cabeceras.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : estado->cabeceras.c_str(),
                          static_cast<DWORD>(estado->cabeceras.size()),
                          largoCuerpo ? estado->cuerpo.data() : WINHTTP_NO_REQUEST_DATA, largoCuerpo, largoCuerpo,
                          contexto)) {
    return {{}, fallo(ErrorUltimo("WinHttpSendRequest"))};
  }
  if (base::Error err = esperar(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)) return {{}, err};
  if (!WinHttpReceiveResponse(h, nullptr)) return {{}, fallo(ErrorUltimo("WinHttpReceiveResponse"))};
  if (base::Error err = esperar(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)) return {{}, err};

  RespuestaHttp respuesta;
  DWORD codigo = 0;
  DWORD tamano = sizeof codigo;
  if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &codigo, &tamano, WINHTTP_NO_HEADER_INDEX)) {
    return {{}, fallo(ErrorUltimo("WinHttpQueryHeaders"))};
  }
  respuesta.estado = static_cast<int>(codigo);
  respuesta.cabeceras = LeerCabeceras(h);

  for (;;) {
    if (!WinHttpQueryDataAvailable(h, nullptr)) return {{}, fallo(ErrorUltimo("WinHttpQueryDataAvailable"))};
    if (base::Error err = esperar(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE)) return {{}, err};
    if (estado->bytes == 0) break;  // the end of the body
    const std::size_t cabe = pedido.maxCuerpo - respuesta.cuerpo.size();
    if (cabe == 0) {
      respuesta.cuerpoTruncado = true;  // more is there: it is not read
      break;
    }
    estado->bloque.resize(std::min<std::size_t>({std::size_t{estado->bytes}, cabe, std::size_t{1} << 16U}));
    if (!WinHttpReadData(h, estado->bloque.data(), static_cast<DWORD>(estado->bloque.size()), nullptr)) {
      return {{}, fallo(ErrorUltimo("WinHttpReadData"))};
    }
    if (base::Error err = esperar(WINHTTP_CALLBACK_STATUS_READ_COMPLETE)) return {{}, err};
    if (estado->bytes == 0) break;
    respuesta.cuerpo.append(estado->bloque.data(), estado->bytes);
  }
  return {std::move(respuesta), {}};
}

}  // namespace plataforma::windows
