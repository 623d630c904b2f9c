/*
 * Speaks the agent's side of a JSON protocol over HTTP: it pairs with a code, sends reports, tells
 * the state of remote support and asks for orders. The first three share one compressed POST,
 * which parses the answer only on success; the last issues its own GET. Each call then turns the
 * HTTP status into data or an error, with sentinel errors for the outcomes a caller has to tell
 * apart. The address checks are separate functions, and creating a client does not run them.
 */
#include "client/client.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/formato.h"
#include "base/json_leer.h"
#include "base/texto.h"
#include "client/gzip.h"

namespace client {

const base::Error& ErrRevocado = base::Centinela("el token del agente fue revocado");
const base::Error& ErrRechazado = base::Centinela("el servidor rechazó el reporte");
const base::Error& ErrSinPedidos = base::Centinela("el servidor no atiende pedidos");

namespace {

bool exito(int estado) { return estado >= 200 && estado <= 299; }

base::Error errorRespuesta(const base::Error& causa) {
  return base::Errorf("respuesta inválida del servidor: %w", causa);
}

base::Error estadoInesperado(int estado) { return base::Errorf("el servidor respondió %d", estado); }

// A record comes from an object; null leaves it empty.
base::Error comprobarObjeto(const base::json::Documento& doc) {
  const base::Json& j = doc.Raiz();
  if (j.is_null() || j.is_object()) return {};
  return doc.ErrorTipo("(raíz)", "un objeto", j);
}

std::string userAgent(std::string_view version) { return "corvialtex-agent/" + std::string(version); }

// The parts of a server address that decide where its requests go.
struct Destino {
  std::string esquema;         // lower case
  // Both views point into the url given to destinoDe, so they are valid only while that text
  // lives. The scheme is a copy because lowering its case makes new text.
  std::string_view autoridad;  // between "//" and the path
  std::string_view host;       // without port; an IPv6 address keeps its brackets
};

std::optional<Destino> destinoDe(std::string_view url) {
  const std::size_t fin = url.find("://");
  if (fin == std::string_view::npos) return std::nullopt;
  Destino d{base::Minusculas(url.substr(0, fin)), {}, {}};
  const std::string_view resto = url.substr(fin + 3);
  d.autoridad = resto.substr(0, resto.find_first_of("/?#"));
  d.host = d.autoridad;
  if (d.host.starts_with("[")) {
    // The colons inside the brackets are not a port separator: "[::1]:80" gives "[::1]". Without a
    // closing bracket, npos + 1 wraps to zero and the host comes out empty, which
    // ComprobarServidor rejects.
    d.host = d.host.substr(0, d.host.find(']') + 1);
  } else {
    d.host = d.host.substr(0, d.host.find(':'));
  }
  return d;
}

// 127.0.0.0/8 written as four decimal numbers, [::1], or localhost.
bool esLoopback(std::string_view host) {
  if (base::IgualSinMayusculasAscii(host, "localhost") || host == "[::1]") return true;
  std::vector<std::string_view> partes;
  for (std::size_t desde = 0;;) {
    const std::size_t punto = host.find('.', desde);
    // For the last part punto is npos, and substr clamps the oversized count to the end of the
    // text.
    partes.push_back(host.substr(desde, punto - desde));
    if (punto == std::string_view::npos) break;
    desde = punto + 1;
  }
  // Exactly four parts are required, so the short form "127.1" is not taken for loopback, nor is a
  // host name that merely begins with "127.".
  if (partes.size() != 4 || partes[0] != "127") return false;
  return std::all_of(partes.begin(), partes.end(), [](std::string_view p) {
    // The length and digit tests come before stoi, which would throw on an empty part, on letters
    // or on a number too large for an int.
    return !p.empty() && p.size() <= 3 && p.find_first_not_of("0123456789") == std::string_view::npos &&
           std::stoi(std::string(p)) <= 255;
  });
}

}  // namespace

base::Error ComprobarServidor(std::string_view url) {
  const std::optional<Destino> d = destinoDe(url);
  if (!d || (d->esquema != "https" && d->esquema != "http") || d->host.empty()) {
    return base::Errorf("%q no es una dirección de servidor válida: debe empezar con https://", url);
  }
  // Whatever parses such an address might take a different part of it for the host.
  if (d->autoridad.find_first_of("@\\ ") != std::string_view::npos ||
      std::any_of(d->autoridad.begin(), d->autoridad.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return base::Errorf("%q no es una dirección de servidor válida: no puede llevar usuario, contraseña ni espacios",
                        url);
  }
  // Plain http is accepted for loopback because that traffic does not leave the machine.
  if (d->esquema == "http" && !esLoopback(d->host)) {
    return base::Errorf(
        "el servidor %q no usa https: el código y el token del equipo viajarían sin cifrar. Usa su dirección "
        "https://",
        url);
  }
  return {};
}

// False also for an address that cannot be split or has another scheme, so it does not mean that
// the address is valid.
bool SinCifrar(std::string_view url) {
  const std::optional<Destino> d = destinoDe(url);
  return d && d->esquema == "http" && !esLoopback(d->host);
}

base::Json AJson(const EstadoSoporte& e) {
  base::Json j = base::Json::object();
  // The permission is always written, even when false; the texts are left out when empty, so the
  // server sees a missing field and not "".
  j["permitido"] = e.Permitido;
  if (!e.Estado.empty()) j["estado"] = e.Estado;
  if (!e.ID.empty()) j["id"] = e.ID;
  if (!e.Detalle.empty()) j["detalle"] = e.Detalle;
  if (!e.Version.empty()) j["version"] = e.Version;
  return j;
}

base::Error DeJson(const base::json::Documento& doc, RespuestaVincular& r) {
  const base::Json& j = doc.Raiz();
  // For a null document e holds no error, so this returns success with r untouched. In this and
  // the other readers, fields are written as they are read: a later failure leaves r partly
  // filled, and the calls below then return an empty result instead.
  if (auto e = comprobarObjeto(doc); e || j.is_null()) return e;
  if (auto e = doc.LeerTexto(j, "agenteId", r.AgenteID)) return e;
  if (auto e = doc.LeerTexto(j, "token", r.Token)) return e;
  if (auto e = doc.LeerEntero(j, "intervaloSegundos", r.IntervaloSegundos)) return e;
  if (auto e = doc.LeerTexto(j, "empresa", r.Empresa)) return e;
  // Shown on consoles, in agent.log and in result files, and kept in config.json: only as text.
  r.Empresa = base::NombreMostrable(r.Empresa);
  return {};
}

base::Error DeJson(const base::json::Documento& doc, RespuestaReporte& r) {
  const base::Json& j = doc.Raiz();
  if (auto e = comprobarObjeto(doc); e || j.is_null()) return e;
  if (auto e = doc.LeerEntero(j, "intervaloSegundos", r.IntervaloSegundos)) return e;
  return doc.LeerBoolOpcional(j, "continuo", r.Continuo);
}

base::Error DeJson(const base::json::Documento& doc, RespuestaPedido& r) {
  const base::Json& j = doc.Raiz();
  if (auto e = comprobarObjeto(doc); e || j.is_null()) return e;
  if (auto e = doc.LeerBool(j, "reportar", r.Reportar)) return e;
  if (auto e = doc.LeerBool(j, "continuo", r.Continuo)) return e;
  if (auto e = doc.LeerEntero(j, "intervaloSegundos", r.IntervaloSegundos)) return e;
  const base::Json* s = base::json::Campo(j, "soporteRemoto");
  // Without the field, SoporteRemoto keeps the value it had, and the rest of the answer still
  // counts.
  if (s == nullptr) return {};
  if (!s->is_object()) return doc.ErrorTipo("soporteRemoto", "un objeto", *s);
  // Filled apart and moved in only once its three fields have been read, so r never carries half a
  // support request.
  PedidoSoporte p;
  if (auto e = doc.LeerEnteroOpcional(*s, "restanteSegundos", p.RestanteSegundos)) return e;
  if (auto e = doc.LeerTexto(*s, "host", p.Host)) return e;
  if (auto e = doc.LeerTexto(*s, "key", p.Key)) return e;
  r.SoporteRemoto = std::move(p);
  return {};
}

Client Client::New(std::shared_ptr<plataforma::ClienteHttp> http, std::string_view servidor, std::string_view version) {
  return Client(std::move(http), std::string(base::SinBarrasFinales(servidor)), std::string(version));
}

// The error covers compression, transport and an unreadable successful answer. Any other HTTP
// status, 404 or 500 included, comes back without an error, so callers must check the error first
// and then the status.
base::Resultado<int> Client::Post(std::string_view ruta, std::string_view token, std::string_view cuerpo,
                                  const Lector& leer, std::stop_token parar) const {
  auto [comprimido, errGzip] = Comprimir(cuerpo);
  if (errGzip) return {0, errGzip};
  plataforma::PedidoHttp pedido;
  pedido.metodo = "POST";
  pedido.url = servidor_ + std::string(ruta);
  pedido.cuerpo = std::move(comprimido);
  pedido.limite = kLimitePost;
  pedido.maxCuerpo = kMaxRespuesta;
  pedido.cabeceras = {
      {"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}, {"User-Agent", userAgent(version_)}};
  // Pairing passes an empty token because it has none yet, and then no Authorization header is
  // sent.
  if (!token.empty()) pedido.cabeceras.emplace_back("Authorization", "Bearer " + std::string(token));
  auto [r, err] = http_->Hacer(pedido, std::move(parar));
  if (err) return {0, err};
  // Bodies of failed answers are ignored. An empty body on success is accepted and leaves the
  // caller's structure at its defaults; a null reader skips the body altogether.
  if (exito(r.estado) && !r.cuerpo.empty() && leer) {
    auto [doc, errJson] = base::json::ParsearDocumento(r.cuerpo);
    if (errJson) return {r.estado, errorRespuesta(errJson)};
    if (base::Error e = leer(doc)) return {r.estado, errorRespuesta(e)};
  }
  return {r.estado, {}};
}

base::Resultado<RespuestaVincular> Client::Vincular(std::string_view codigo, std::string_view reporte) const {
  // Encoding adds the quotes and escapes the code. The report is inserted unchanged and must
  // already be valid JSON: the code AB1 with {"x":1} gives {"codigo":"AB1","reporte":{"x":1}}.
  auto [codigoJson, errJson] = base::CodificarJSON(base::Json(codigo), base::EstiloJSON::Compacto);
  if (errJson) return {{}, errJson};
  // The report goes in as the caller encoded it, as it does on its own in EnviarReporte.
  const std::string texto = base::Sprintf("{\"codigo\":%s,\"reporte\":%s}", codigoJson, reporte);
  RespuestaVincular r;
  auto [estado, err] =
      Post("/agentes/vincular", "", texto, [&r](const base::json::Documento& doc) { return DeJson(doc, r); });
  if (err) return {{}, err};
  // Here 404 is put down to the code, whereas InformarSoporte and EsperarPedido read it as a
  // server without that service.
  if (estado == 400 || estado == 401 || estado == 404) {
    return {{}, base::NewError("código inválido o vencido: genera uno nuevo en Corvialtex")};
  }
  if (exito(estado)) {
    // An empty or null body on success also ends here, since Token then keeps its empty default.
    if (r.Token.empty()) return {{}, base::NewError("el servidor no devolvió un token")};
    return {std::move(r), {}};
  }
  return {{}, estadoInesperado(estado)};
}

base::Resultado<RespuestaReporte> Client::EnviarReporte(std::string_view token, std::string_view reporte,
                                                        std::stop_token parar) const {
  RespuestaReporte r;
  auto [estado, err] = Post(
      "/agentes/reporte", token, reporte, [&r](const base::json::Documento& doc) { return DeJson(doc, r); },
      std::move(parar));
  if (err) return {{}, err};
  // Three statuses share this sentinel, so the number is added to tell them apart in the message.
  if (estado == 400 || estado == 413 || estado == 422) return {{}, base::Errorf("%w (%d)", ErrRechazado, estado)};
  if (estado == 401 || estado == 403) return {{}, ErrRevocado};
  if (exito(estado)) return {r, {}};
  return {{}, estadoInesperado(estado)};
}

base::Error Client::InformarSoporte(std::string_view token, const EstadoSoporte& estado, std::stop_token parar) const {
  auto [texto, errJson] = base::CodificarJSON(AJson(estado), base::EstiloJSON::Compacto);
  if (errJson) return errJson;
  // No reader is passed: only the status matters, and a body that is not JSON cannot make the call
  // fail.
  auto [codigo, err] = Post("/agentes/soporte-remoto", token, texto, nullptr, std::move(parar));
  if (err) return err;
  if (codigo == 401 || codigo == 403) return ErrRevocado;
  if (codigo == 404) return ErrSinPedidos;
  if (exito(codigo)) return {};
  return estadoInesperado(codigo);
}

// Does not use Post: there is no body to compress, and the time and size limits are its own. An
// empty body on success also goes to the parser here, where Post would skip it.
base::Resultado<RespuestaPedido> Client::EsperarPedido(std::stop_token cancelar, std::string_view token) const {
  plataforma::PedidoHttp pedido;
  pedido.metodo = "GET";
  pedido.url = servidor_ + "/agentes/pedido";
  pedido.limite = kLimitePedido;
  pedido.maxCuerpo = kMaxRespuestaPedido;
  pedido.cabeceras = {{"User-Agent", userAgent(version_)}, {"Authorization", "Bearer " + std::string(token)}};
  auto [r, err] = http_->Hacer(pedido, std::move(cancelar));
  if (err) return {{}, err};
  // The statuses are settled before parsing, so the body of a failed answer, often not JSON,
  // cannot hide the real cause.
  if (r.estado == 401 || r.estado == 403) return {{}, ErrRevocado};
  if (r.estado == 404) return {{}, ErrSinPedidos};
  if (!exito(r.estado)) return {{}, estadoInesperado(r.estado)};
  auto [doc, errJson] = base::json::ParsearDocumento(r.cuerpo);
  if (errJson) return {{}, errorRespuesta(errJson)};
  RespuestaPedido p;
  if (base::Error e = DeJson(doc, p)) return {{}, errorRespuesta(e)};
  return {std::move(p), {}};
}

}  // namespace client
