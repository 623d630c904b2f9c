/*
 * Serves the agent's HTTP calls with free functions that share one Estado, guarded by its mutex. A
 * POST handler first looks for a forced answer, then records and checks the request, then acts on
 * it and replies; the long poll records itself first and may sleep on the condition variable until
 * a queued answer, its deadline or a stop. The control route turns request parameters into calls
 * on the same public methods a test in this process would use. Each listening port has its own
 * library server and thread, and stopping must wake the held requests before those threads can be
 * joined.
 */
#include "servidor_dev.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "base/formato.h"
#include "base/json.h"
#include "base/json_leer.h"
#include "client/gzip.h"
#include "config/config.h"

#if defined(__SANITIZE_THREAD__)
// The HTTP library comes as a shared object built without ThreadSanitizer: the sanitizer
// sees its memory accesses through memcpy and memcmp but not the atomics that order them,
// and reports races between its worker threads with none of our code on either stack.
// Races in our handlers still show: the access is then in our code, not in the library's.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif

namespace servidor_dev {

struct Servidor::Estado {
  // Set once in the constructor and only read afterwards, which is why the handlers read it
  // without taking mu.
  Opciones opciones;
  mutable std::mutex mu;
  // Shared by the waiters of every token, so a wake-up must reach all of them and each rechecks
  // its own condition.
  std::condition_variable cambio;
  // Set by Detener and never cleared: from then on a wait returns at once.
  bool detenido = false;
  // Held by pointer so that a server keeps its address when the vector grows; the threads below
  // use that address.
  std::vector<std::unique_ptr<httplib::Server>> servidores;
  std::vector<std::thread> hilos;
  // The first port bound; ports added later leave it as it is.
  int puerto = 0;

  struct Codigo {
    std::string empresa;
    std::int64_t intervalo = 0;
  };
  std::map<std::string, Codigo> codigos;
  std::map<std::string, Agente> agentes;  // by token
  std::map<std::string, Forzado> forzados;
  struct RespuestaPedido {
    int estado = 200;
    std::string cuerpo;
  };
  std::map<std::string, std::deque<RespuestaPedido>> pedidos;  // by token
  std::vector<Recibido> recibidos;
  // Numbers the stored reports across all agents: if agent 1 sends one and agent 2 the next, the
  // files are 000001.json and 000002.json, in different folders.
  std::uint64_t secuencia = 0;
  std::uint64_t siguienteAgente = 1;
  std::mt19937_64 azar{std::random_device{}()};

  // Waits until the deadline, a stop, or (when hay is given) until hay() holds. Under mu.
  template <class Pred>
  void Esperar(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds d, Pred hay) {
    // The wait releases mu while it sleeps, so other handlers and EncolarPedido can get in, and
    // holds it again when the condition is evaluated and on return.
    cambio.wait_for(lock, d, [&] { return detenido || hay(); });
  }

  // Four 64-bit draws of 16 hex digits each give 64 characters. The caller must hold mu, because
  // each draw changes the shared generator.
  std::string NuevoToken() {
    std::string t;
    for (int i = 0; i < 4; ++i) t += base::Sprintf("%016x", azar());
    return t;
  }
};

namespace {

using Estado = Servidor::Estado;

void Texto(httplib::Response& res, int estado, const std::string& cuerpo) {
  res.status = estado;
  res.set_content(cuerpo, "text/plain; charset=utf-8");
}

void Json(httplib::Response& res, int estado, const base::Json& j) {
  res.status = estado;
  res.set_content(base::CodificarJSON(j, base::EstiloJSON::Compacto).valor, "application/json");
}

// Gives an empty string when the header is absent or has another scheme; Autenticar refuses that.
// The 7 skipped characters are "Bearer " with its space.
std::string Token(const httplib::Request& req) {
  const std::string a = req.get_header_value("Authorization");
  if (!a.starts_with("Bearer ")) return {};
  return a.substr(7);
}

// Applies a forced answer when one is set for that call; true when it answered.
bool AplicarForzado(Estado& e, const std::string& llamada, httplib::Response& res) {
  // A unique_lock, since Esperar has to release it during the delay.
  std::unique_lock lock(e.mu);
  auto it = e.forzados.find(llamada);
  if (it == e.forzados.end()) return false;
  // Copied because the entry may be erased just below, or replaced or removed by another thread
  // during the delay.
  const Forzado f = it->second;
  // Counted before the delay, so that simultaneous requests cannot share one use. With veces at 2,
  // the first request leaves 1 and the second reaches 0 and erases the entry; with -1 nothing is
  // counted and it stays until Liberar or a new Forzar.
  if (it->second.veces > 0 && --it->second.veces == 0) e.forzados.erase(it);
  // With a condition that is never true, only the full delay or a stop ends the wait; Liberar does
  // not shorten it for a request already held.
  if (f.demora.count() > 0) e.Esperar(lock, f.demora, [] { return false; });
  res.status = f.estado;
  res.set_content(f.cuerpo, "application/json");
  return true;
}

// Records the request and checks what every POST must carry. The body arrives un-gzipped by
// the HTTP library when it was gzip; a body sent without gzip is refused.
bool LeerPost(Estado& e, const httplib::Request& req, httplib::Response& res, std::string& cuerpo) {
  // Recorded before any check, so requests refused below also appear in Recibidos. A POST that got
  // a forced answer never reaches this point and is not recorded.
  Recibido r{req.method, req.path, {}, req.body};
  for (const auto& [k, v] : req.headers) r.cabeceras.emplace(k, v);
  {
    const std::lock_guard lock(e.mu);
    e.recibidos.push_back(r);
  }
  if (req.get_header_value("Content-Encoding") != "gzip") {
    Texto(res, 400, "el cuerpo debe ir con Content-Encoding: gzip");
    return false;
  }
  if (req.get_header_value("Content-Type") != "application/json") {
    Texto(res, 400, "Content-Type debe ser application/json");
    return false;
  }
  if (!req.get_header_value("User-Agent").starts_with("corvialtex-agent/")) {
    Texto(res, 400, "User-Agent desconocido");
    return false;
  }
  cuerpo = req.body;
  // JSON text cannot start with these two gzip marker bytes, so they tell whether the body is
  // still compressed. The size test comes first to keep both index reads in range.
  if (cuerpo.size() >= 2 && static_cast<unsigned char>(cuerpo[0]) == 0x1f &&
      static_cast<unsigned char>(cuerpo[1]) == 0x8b) {
    // The library left it compressed: un-gzip it here.
    auto [claro, err] = client::Descomprimir(cuerpo);
    if (err) {
      Texto(res, 400, err.Mensaje());
      return false;
    }
    cuerpo = std::move(claro);
    const std::lock_guard lock(e.mu);
    e.recibidos.back().cuerpo = cuerpo;
  }
  return true;
}

// The agent a token belongs to; answers 401 itself when there is none or it was revoked.
std::optional<Agente> Autenticar(Estado& e, const httplib::Request& req, httplib::Response& res) {
  const std::string token = Token(req);
  const std::lock_guard lock(e.mu);
  auto it = e.agentes.find(token);
  // The empty token is refused even if an agent was registered under one; otherwise a request with
  // no Authorization header would match it.
  if (token.empty() || it == e.agentes.end() || it->second.revocado) {
    Texto(res, 401, "token desconocido o revocado");
    return std::nullopt;
  }
  // Returns a copy, so the caller can use it after mu is released. It is a snapshot: later changes
  // to the agent do not show in it.
  return it->second;
}

// Leaves out what is not set, so an agent with interval 0 and no continuo value is answered {}.
base::Json Ajustes(const Agente& a) {
  base::Json j = base::Json::object();
  if (a.intervalo != 0) j["intervaloSegundos"] = a.intervalo;
  if (a.continuo.has_value()) j["continuo"] = *a.continuo;
  return j;
}

void GuardarReporte(Estado& e, const std::string& agenteId, const std::string& cuerpo) {
  // An empty folder option turns storage off, and no sequence number is used up.
  if (e.opciones.dirReportes.empty()) return;
  std::uint64_t n = 0;
  {
    const std::lock_guard lock(e.mu);
    // Only the number is taken under mu; the disk work runs outside it so that a slow write does
    // not hold up other requests. Distinct numbers keep simultaneous reports in separate files.
    n = ++e.secuencia;
  }
  const std::filesystem::path dir = e.opciones.dirReportes / config::NombreDirCola(agenteId);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The zero padding makes name order equal arrival order, which Reportes depends on: 7 becomes
  // 000007.json, ahead of 000010.json.
  std::ofstream f(dir / base::Sprintf("%06d.json", n), std::ios::binary);
  f << cuerpo;
}

void Vincular(Estado& e, const httplib::Request& req, httplib::Response& res) {
  if (AplicarForzado(e, "vincular", res)) return;
  std::string cuerpo;
  if (!LeerPost(e, req, res, cuerpo)) return;
  auto [j, err] = base::json::Parsear(cuerpo);
  // The order of the tests matters: the parse error and the object type come first, and the size
  // is checked before begin() is dereferenced, so an empty object never gets that far.
  if (err || !j.is_object() || j.size() != 2 || j.begin().key() != "codigo" || !j["codigo"].is_string() ||
      !j.contains("reporte") || !j["reporte"].is_object()) {
    Texto(res, 400, "se espera {\"codigo\": ..., \"reporte\": {...}}");
    return;
  }
  Agente a;
  {
    const std::lock_guard lock(e.mu);
    auto it = e.codigos.find(j["codigo"].get<std::string>());
    if (it == e.codigos.end()) {
      Texto(res, 404, "código desconocido");
      return;
    }
    // The code is not used up: enrolling twice with it yields two agents with different
    // identifiers and tokens. Identifier, token and registration share one lock, so no request
    // sees a half-made agent.
    a.id = base::Sprintf("%d", e.siguienteAgente++);
    a.token = e.NuevoToken();
    a.empresa = it->second.empresa;
    a.intervalo = it->second.intervalo;
    e.agentes[a.token] = a;
  }
  // Stores just the inner report, serialized again, so its spacing may differ from what was sent;
  // Reporte keeps the body text as received.
  GuardarReporte(e, a.id, j["reporte"].dump());
  base::Json r = base::Json::object();
  r["agenteId"] = a.id;
  r["token"] = a.token;
  r["intervaloSegundos"] = a.intervalo;
  r["empresa"] = a.empresa;
  Json(res, 200, r);
}

void Reporte(Estado& e, const httplib::Request& req, httplib::Response& res) {
  if (AplicarForzado(e, "reporte", res)) return;
  std::string cuerpo;
  if (!LeerPost(e, req, res, cuerpo)) return;
  // Comes after LeerPost, so a request with wrong headers gets 400 even when its token is also
  // unknown.
  const auto a = Autenticar(e, req, res);
  if (!a) return;
  auto [j, err] = base::json::Parsear(cuerpo);
  if (err || !j.is_object() || !j.contains("tomadoEn")) {
    Texto(res, 422, "el reporte no es un objeto con \"tomadoEn\"");
    return;
  }
  // The contents of "tomadoEn" are not examined; an object that has the member is stored
  // unchanged.
  GuardarReporte(e, a->id, cuerpo);
  Json(res, 200, Ajustes(*a));
}

void Soporte(Estado& e, const httplib::Request& req, httplib::Response& res) {
  if (AplicarForzado(e, "soporte-remoto", res)) return;
  std::string cuerpo;
  if (!LeerPost(e, req, res, cuerpo)) return;
  const auto a = Autenticar(e, req, res);
  if (!a) return;
  auto [j, err] = base::json::Parsear(cuerpo);
  if (err || !j.is_object() || !j.contains("permitido")) {
    Texto(res, 400, "se espera {\"permitido\": ...}");
    return;
  }
  {
    const std::lock_guard lock(e.mu);
    // Written through the map because a is only a copy. Agents are never erased, just marked as
    // revoked, so the token still has its entry here.
    e.agentes[a->token].ultimoEstadoSoporte = cuerpo;
  }
  Json(res, 200, base::Json::object());
}

void Pedido(Estado& e, const httplib::Request& req, httplib::Response& res) {
  {
    // Unlike the POST calls, a poll is recorded before the forced answer is looked up, so forced
    // polls do show in Recibidos.
    Recibido r{req.method, req.path, {}, req.body};
    for (const auto& [k, v] : req.headers) r.cabeceras.emplace(k, v);
    const std::lock_guard lock(e.mu);
    e.recibidos.push_back(std::move(r));
  }
  if (AplicarForzado(e, "pedido", res)) return;
  const auto a = Autenticar(e, req, res);
  if (!a) return;
  std::unique_lock lock(e.mu);
  // Creates the queue on the first poll. The reference stays valid through the wait: map entries
  // do not move when others are added, and none is erased from this map.
  auto& cola = e.pedidos[a->token];
  e.Esperar(lock, e.opciones.esperaPedido, [&cola] { return !cola.empty(); });
  // Tested again because the wait also ends on timeout or stop. Two polls held for one token may
  // both wake for a single queued answer; the first to get mu takes it and the other goes on
  // waiting.
  if (!cola.empty()) {
    const Estado::RespuestaPedido r = cola.front();
    cola.pop_front();
    res.status = r.estado;
    res.set_content(r.cuerpo, "application/json");
    return;
  }
  // Nothing was queued, so the poll ends with a normal answer that asks for no report.
  base::Json r = base::Json::object();
  r["reportar"] = false;
  // Read from the map and not from the copy in a, so a value changed while the poll was held is
  // the one sent; an agent without a value gets true.
  r["continuo"] = e.agentes[a->token].continuo.value_or(true);
  lock.unlock();
  Json(res, 200, r);
}

int PuertoLibre() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then overwrites this structure with the port it
  // assigned.
  dir.sin_port = 0;
  socklen_t largo = sizeof dir;
  int puerto = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 &&     // NOLINT: the sockets API
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&dir), &largo) == 0) {  // NOLINT
    puerto = ntohs(dir.sin_port);
  }
  ::close(fd);
  return puerto;
}

// /control/...: the same operations as the class's, for tests in another process.
void Control(Servidor& s, Estado& e, const httplib::Request& req, httplib::Response& res) {
  const std::string que = req.matches[1];
  auto p = [&req](const char* n) { return req.get_param_value(n); };
  // A missing parameter takes the default d; text that is not a number makes stoll throw, which
  // the catch below turns into a 400.
  auto entero = [&p](const char* n, std::int64_t d) {
    const std::string v = p(n);
    return v.empty() ? d : std::stoll(v);
  };
  try {
    if (que == "codigo") {
      // Must be called without holding mu, here and in the other branches: the methods of s lock
      // it themselves and it is not recursive.
      s.AgregarCodigo(p("codigo"), p("empresa"), entero("intervalo", 0));
    } else if (que == "agente") {
      Agente a{p("agenteId"), p("token"), p("empresa"), entero("intervalo", 0), std::nullopt, false, {}};
      // Three cases: absent leaves it unset, "true" sets true, and any other text sets false.
      if (!p("continuo").empty()) a.continuo = p("continuo") == "true";
      s.AgregarAgente(a);
    } else if (que == "revocar") {
      s.Revocar(p("token"));
    } else if (que == "forzar") {
      Forzado f{static_cast<int>(entero("estado", 200)), p("cuerpo"), std::chrono::milliseconds(entero("demora", 0)),
                static_cast<int>(entero("veces", -1))};
      // A positive size replaces the given body with that many spaces, so a large answer can be
      // forced without sending it: tamano=1000000 gives a body of 1000000 bytes.
      if (const std::int64_t n = entero("tamano", 0); n > 0) f.cuerpo.assign(static_cast<std::size_t>(n), ' ');
      s.Forzar(p("llamada"), f);
    } else if (que == "liberar") {
      s.Liberar(p("llamada"));
    } else if (que == "pedido") {
      s.EncolarPedido(p("token"), p("json"), static_cast<int>(entero("estado", 200)));
    } else if (que == "escuchar") {
      if (base::Error err = s.EscucharTambien(static_cast<int>(entero("puerto", 0)))) {
        Texto(res, 500, err.Mensaje());
        return;
      }
    } else if (que == "libre") {
      // A port on which nothing listens now (for a server that is down, to come up later):
      // bound, read back and closed at once, never listened on.
      const int puerto = PuertoLibre();
      if (puerto <= 0) {
        Texto(res, 500, "no hay puerto libre");
        return;
      }
      Texto(res, 200, std::to_string(puerto));
      return;
    } else if (que == "recibidos") {
      base::Json lista = base::Json::array();
      for (const Recibido& r : s.Recibidos()) {
        base::Json o = base::Json::object();
        o["metodo"] = r.metodo;
        o["ruta"] = r.ruta;
        base::Json cab = base::Json::object();
        // A header that came several times keeps its last value here; the multimap in Recibido has
        // them all.
        for (const auto& [k, v] : r.cabeceras) cab[k] = v;
        o["cabeceras"] = cab;
        o["cuerpo"] = r.cuerpo;
        lista.push_back(std::move(o));
      }
      Json(res, 200, lista);
      return;
    } else {
      Texto(res, 404, "control desconocido");
      return;
    }
  } catch (const std::exception& ex) {
    Texto(res, 400, ex.what());
    return;
  }
  (void)e;
  // Shared ending of the branches that have no data of their own to return.
  Texto(res, 200, "ok");
}

}  // namespace

Servidor::Servidor(Opciones opciones) : estado_(std::make_shared<Estado>()) { estado_->opciones = std::move(opciones); }

Servidor::~Servidor() { Detener(); }

base::Error Servidor::EscucharTambien(int puerto) {
  auto svr = std::make_unique<httplib::Server>();
  Estado& e = *estado_;
  // At least one worker, even when the option is zero or negative. Each port gets its own pool, so
  // polls held on one do not use up the workers of another.
  const auto hilos = static_cast<std::size_t>(std::max(1, e.opciones.hilos));
  svr->new_task_queue = [hilos] { return new httplib::ThreadPool(hilos); };
  // The leading .* accepts any prefix, such as the /api that Url() adds. The control routes have
  // none and must be called from the root.
  svr->Post(R"(.*/agentes/vincular)", [&e](const auto& req, auto& res) { Vincular(e, req, res); });
  svr->Post(R"(.*/agentes/reporte)", [&e](const auto& req, auto& res) { Reporte(e, req, res); });
  svr->Post(R"(.*/agentes/soporte-remoto)", [&e](const auto& req, auto& res) { Soporte(e, req, res); });
  svr->Get(R"(.*/agentes/pedido)", [&e](const auto& req, auto& res) { Pedido(e, req, res); });
  svr->Post(R"(/control/([a-z]+))", [this, &e](const auto& req, auto& res) { Control(*this, e, req, res); });
  svr->Get(R"(/control/([a-z]+))", [this, &e](const auto& req, auto& res) { Control(*this, e, req, res); });
  int enlazado = puerto;
  if (puerto == 0) {
    enlazado = svr->bind_to_any_port("127.0.0.1");
    if (enlazado < 0) return base::NewError("servidor de desarrollo: no se pudo escuchar en 127.0.0.1");
  } else if (!svr->bind_to_port("127.0.0.1", puerto)) {
    return base::Errorf("servidor de desarrollo: no se pudo escuchar en 127.0.0.1:%d", puerto);
  }
  // Taken before the move below; the thread needs an address that outlives this function, and
  // Detener joins the thread before it destroys the server.
  httplib::Server* crudo = svr.get();
  const std::lock_guard lock(e.mu);  // held until it runs, so that Detener sees it whole
  if (e.puerto == 0) e.puerto = enlazado;
  e.servidores.push_back(std::move(svr));
  e.hilos.emplace_back([crudo] { crudo->listen_after_bind(); });
  // A stop that comes before the accept loop runs would be lost: wait for it.
  while (!crudo->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

base::Error Servidor::Iniciar() { return EscucharTambien(estado_->opciones.puerto); }

void Servidor::Detener() {
  Estado& e = *estado_;
  std::vector<std::thread> hilos;
  {
    const std::lock_guard lock(e.mu);
    e.detenido = true;
    for (auto& s : e.servidores) s->stop();
    // Moved out so the joins can run without mu, which handlers still need to finish. A second
    // call, such as the destructor's after an explicit stop, finds nothing to join.
    hilos.swap(e.hilos);
  }
  // Wakes held polls and forced delays; without it the joins would last until their deadlines. The
  // flag was set under mu, so no waiter can miss it between its check and its sleep.
  e.cambio.notify_all();
  for (auto& h : hilos) h.join();
  const std::lock_guard lock(e.mu);
  e.servidores.clear();
}

int Servidor::Puerto() const {
  const std::lock_guard lock(estado_->mu);
  return estado_->puerto;
}

std::string Servidor::Url() const { return base::Sprintf("http://127.0.0.1:%d/api", Puerto()); }

void Servidor::AgregarCodigo(const std::string& codigo, const std::string& empresa, std::int64_t intervalo) {
  const std::lock_guard lock(estado_->mu);
  // Adding an existing code replaces its company and interval; agents already enrolled keep
  // theirs.
  estado_->codigos[codigo] = {empresa, intervalo};
}

void Servidor::AgregarAgente(const Agente& agente) {
  const std::lock_guard lock(estado_->mu);
  // Replaces the whole entry for that token, including the revoked mark and the last support
  // state.
  estado_->agentes[agente.token] = agente;
}

void Servidor::Revocar(const std::string& token) {
  const std::lock_guard lock(estado_->mu);
  // An unknown token is ignored. The entry stays, so BuscarAgente still finds the revoked agent.
  if (auto it = estado_->agentes.find(token); it != estado_->agentes.end()) it->second.revocado = true;
}

void Servidor::Forzar(const std::string& llamada, const Forzado& forzado) {
  const std::lock_guard lock(estado_->mu);
  // Replaces an earlier forced answer for the same call, so its count starts over.
  estado_->forzados[llamada] = forzado;
}

void Servidor::Liberar(const std::string& llamada) {
  const std::lock_guard lock(estado_->mu);
  estado_->forzados.erase(llamada);
}

void Servidor::EncolarPedido(const std::string& token, const std::string& json, int estado) {
  {
    const std::lock_guard lock(estado_->mu);
    // Answers queue up in order, one per poll, and can be added before the agent first polls.
    estado_->pedidos[token].push_back({estado, json});
  }
  estado_->cambio.notify_all();
}

std::vector<Recibido> Servidor::Recibidos() const {
  const std::lock_guard lock(estado_->mu);
  return estado_->recibidos;
}

std::optional<Agente> Servidor::BuscarAgente(const std::string& token) const {
  const std::lock_guard lock(estado_->mu);
  auto it = estado_->agentes.find(token);
  if (it == estado_->agentes.end()) return std::nullopt;
  return it->second;
}

std::vector<std::filesystem::path> Servidor::Reportes(const std::string& agenteId) const {
  std::vector<std::filesystem::path> r;
  std::error_code ec;
  const auto dir = estado_->opciones.dirReportes / config::NombreDirCola(agenteId);
  // With the error code, a folder that does not exist yet gives an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) r.push_back(e.path());
  // Directory order is unspecified; sorting the padded names restores the order of arrival.
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace servidor_dev
