/*
 * Carries out HTTP requests with libcurl. Hacer validates the request, sets up handles of its own
 * and drives the transfer until it ends or is cancelled; sharing no handle between calls is what
 * lets several threads use one client. From within curl_multi_perform, on the calling thread,
 * libcurl runs recibirCabecera and recibirCuerpo, which gather the answer in a Transferencia on
 * Hacer's stack, so no lock is needed. After the loop, Hacer weighs libcurl's result against that
 * state to choose between a full, truncated or cut answer and an error.
 */
#include "plataforma/posix/http_curl.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/formato.h"

namespace plataforma::posix {
namespace {

struct Transferencia {
  CURL* easy = nullptr;
  RespuestaHttp respuesta;
  std::size_t maxCuerpo = 0;
  bool siguiendo = false;           // redirects are followed: a 3xx is not the final answer
  int estadoActual = 0;             // of the answer whose headers are coming (a 1xx comes first)
  bool cabecerasCompletas = false;  // the final answer's headers have all arrived
  ReceptorHttp* receptor = nullptr;
  bool comenzado = false;  // the receiver has had the status and length
  // libcurl learns only that a callback stopped the transfer, so the receiver's own error is kept
  // here for Hacer to return.
  base::Error errorReceptor;
};

bool esRedireccion(int estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

// Hands the receiver the final answer's status and announced length; false when it refuses.
bool comenzar(Transferencia& t) {
  // Set before the receiver is called, so comienzo runs at most once, even when it refuses.
  t.comenzado = true;
  if (!t.receptor->comienzo) return true;
  long estado = 0;
  curl_off_t largo = -1;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &estado);
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
  t.errorReceptor = t.receptor->comienzo(static_cast<int>(estado), largo < 0 ? -1 : static_cast<std::int64_t>(largo));
  return !t.errorReceptor;
}

// Returning less than total makes libcurl stop with CURLE_WRITE_ERROR; Hacer finds the reason in
// the Transferencia. Without a trozo function the receiver's body is dropped and the transfer goes
// on.
std::size_t recibirCuerpo(char* datos, std::size_t tamano, std::size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  const std::size_t total = tamano * n;
  if (t->receptor != nullptr) {
    if (!t->comenzado && !comenzar(*t)) return 0;  // stops the transfer
    if (t->receptor->trozo) t->errorReceptor = t->receptor->trozo(std::string_view(datos, total));
    return t->errorReceptor ? 0 : total;
  }
  // With maxCuerpo 100, 80 bytes held and 50 arriving, 20 fit: they are added, the answer is
  // marked truncated and the transfer stops. A body of exactly 100 bytes is not truncated. The min
  // keeps the subtraction from wrapping below zero.
  const std::size_t cabe = t->maxCuerpo - std::min(t->maxCuerpo, t->respuesta.cuerpo.size());
  t->respuesta.cuerpo.append(datos, std::min(total, cabe));
  if (total > cabe) {
    t->respuesta.cuerpoTruncado = true;
    return 0;  // stops the transfer: the rest is not read
  }
  return total;
}

// libcurl calls this once for each header line, including the status line and the empty line that
// closes the block.
std::size_t recibirCabecera(char* datos, std::size_t tamano, std::size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  std::string_view linea(datos, tamano * n);
  while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.remove_suffix(1);
  if (linea.starts_with("HTTP/")) {
    t->respuesta.cabeceras.clear();  // a new answer (after a 100 Continue, say)
    // The three characters after the first blank are the status: "HTTP/1.1 404 Not Found" gives
    // 404. Without a blank it is 0, which does not count as final.
    const std::size_t blanco = linea.find(' ');
    t->estadoActual =
        blanco == std::string_view::npos ? 0 : std::atoi(std::string(linea.substr(blanco + 1, 3)).c_str());
  } else if (linea.empty()) {
    // A 100 leaves this false and the 200 after it sets it. A 302 counts as final only when
    // redirects are not followed.
    t->cabecerasCompletas = t->estadoActual >= 200 && !(t->siguiendo && esRedireccion(t->estadoActual));
  } else if (auto dos = linea.find(':'); dos != std::string_view::npos) {
    std::string_view valor = linea.substr(dos + 1);
    while (!valor.empty() && valor.front() == ' ') valor.remove_prefix(1);
    t->respuesta.cabeceras.emplace_back(std::string(linea.substr(0, dos)), std::string(valor));
  }
  return tamano * n;
}

struct BorrarEasy {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct BorrarMulti {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct BorrarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

ClienteHttpCurl::ClienteHttpCurl() {
  static std::once_flag una;
  // Global setup must be done before the handles are made and must not run twice at once, however
  // many clients are built.
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

base::Resultado<RespuestaHttp> ClienteHttpCurl::Hacer(const PedidoHttp& pedido, std::stop_token cancelar) {
  if (base::Error err = ValidarPedidoHttp(pedido)) return {{}, err};
  auto fallo = [&](std::string_view detalle) { return base::Errorf("%s %s: %s", pedido.metodo, pedido.url, detalle); };

  // Declared before the stop callback, and so destroyed after it: a late stop request cannot wake
  // a multi handle that is already gone.
  const std::unique_ptr<CURL, BorrarEasy> easy(curl_easy_init());
  const std::unique_ptr<CURLM, BorrarMulti> multi(curl_multi_init());
  if (!easy || !multi) return {{}, fallo("no se pudo preparar libcurl")};

  Transferencia t;
  t.easy = easy.get();
  t.maxCuerpo = pedido.maxCuerpo;
  t.siguiendo = pedido.seguirRedirecciones;
  t.receptor = pedido.receptor;
  std::array<char, CURL_ERROR_SIZE> detalle{};
  // A name with a colon and no value tells libcurl to leave that header out.
  curl_slist* lista = curl_slist_append(nullptr, "Expect:");  // no "100 Continue" round trip
  for (const auto& [nombre, valor] : pedido.cabeceras)
    lista = curl_slist_append(lista, (nombre + ": " + valor).c_str());
  const std::unique_ptr<curl_slist, BorrarLista> cabeceras(lista);

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, pedido.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time limits, which would not suit a process with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, pedido.seguirRedirecciones ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, cabeceras.get());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(pedido.limite.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detalle.data());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, recibirCuerpo);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, recibirCabecera);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  // A proxy's answer to CONNECT is not the server's: its headers must not count as the answer's.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (pedido.metodo == "POST" || !pedido.cuerpo.empty()) {
    // libcurl does not copy the body, so pedido must stay alive until the transfer ends. The size
    // is set apart, which lets the body contain NUL bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, pedido.cuerpo.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.cuerpo.size()));
  }
  // POSTFIELDS turns the request into a POST; for a PUT with a body, say, this replaces the name
  // and keeps the body.
  if (pedido.metodo != "GET" && pedido.metodo != "POST")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, pedido.metodo.c_str());
  // Without it libcurl would wait for a body that an answer to HEAD does not have.
  if (pedido.metodo == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (!pedido.verificarTLS) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!pedido.usarProxy) curl_easy_setopt(e, CURLOPT_PROXY, "");  // also ignores *_proxy variables

  // From here each way out removes the easy handle from multi before either is cleaned up.
  curl_multi_add_handle(multi.get(), e);
  // A stop request wakes curl_multi_poll at once.
  const std::stop_callback despertar(cancelar, [m = multi.get()] { curl_multi_wakeup(m); });
  CURLcode resultado = CURLE_OK;
  for (;;) {
    if (cancelar.stop_requested()) {
      curl_multi_remove_handle(multi.get(), e);
      return {{}, base::Errorf("%s %s: %w", pedido.metodo, pedido.url, ErrHttpCancelado)};
    }
    int activos = 0;
    if (const CURLMcode mc = curl_multi_perform(multi.get(), &activos); mc != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), e);
      return {{}, fallo(curl_multi_strerror(mc))};
    }
    if (activos == 0) break;
    // Sleeps until there is network activity, a wakeup from the stop callback, or one second has
    // passed.
    curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  int pendientes = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &pendientes)) {
    if (msg->msg == CURLMSG_DONE) resultado = msg->data.result;
  }
  curl_multi_remove_handle(multi.get(), e);

  // Checked first: libcurl reports a receiver's refusal as a mere write error, which would
  // otherwise pass for a cut body.
  if (t.errorReceptor) return {{}, t.errorReceptor};
  // Settled before the next test, so that reaching maxCuerpo does not also mark the body as cut.
  if (resultado == CURLE_WRITE_ERROR && t.respuesta.cuerpoTruncado) resultado = CURLE_OK;  // we stopped it
  if (resultado != CURLE_OK && t.cabecerasCompletas) {
    // After the headers a failure only cuts the body short: the answer keeps what came.
    t.respuesta.cuerpoCortado = true;
    resultado = CURLE_OK;
  }
  // A time limit reaches this point only if the final headers had not arrived; later ones became
  // cuerpoCortado above.
  if (resultado == CURLE_OPERATION_TIMEDOUT) {
    return {{}, base::Errorf("%s %s: %w", pedido.metodo, pedido.url, ErrHttpTiempoAgotado)};
  }
  // The error buffer may be left empty, and then the general text for the code is used.
  if (resultado != CURLE_OK) return {{}, fallo(detalle[0] != '\0' ? detalle.data() : curl_easy_strerror(resultado))};
  long estado = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &estado);
  t.respuesta.estado = static_cast<int>(estado);
  // An answer without a body still has its beginning.
  if (t.receptor != nullptr && !t.comenzado && !comenzar(t)) return {{}, t.errorReceptor};
  return {std::move(t.respuesta), {}};
}

}  // namespace plataforma::posix
