// What idle links cost the process: N links in on-demand mode (nothing asked, the long poll
// held by the server), with the process's remote-support controller, no link consenting.
//
//   corvialtex_bench_reposo real URL N SEGUNDOS
//       The machine's clock and the product's HTTP client, against a development server that
//       knows the agents bench-0 .. bench-<N-1> (tokens tok-bench-<i>) and holds long polls.
//       Once the links have settled: CPU time, threads, resident memory per link, clock
//       wake-ups and long polls over SEGUNDOS of idling.
//   corvialtex_bench_reposo simulado N
//       One hour on a fake clock, each long poll held 25 s on that clock: wake-ups and polls
//       per link per hour, exact.
// Prints one line per figure.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent/agente.h"
#include "base/formato.h"
#include "config/config.h"
#include "fakes/aleatorio_fijo.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "fakes/operaciones_falsas.h"
#include "fakes/reloj_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "plataforma/posix/http_curl.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"

namespace {

using namespace std::chrono_literals;

// Counts the waits that end: every one is a thread woken.
class RelojContado final : public base::Reloj {
 public:
  explicit RelojContado(std::shared_ptr<const base::Reloj> reloj) : reloj_(std::move(reloj)) {}
  base::Instante Ahora() const override { return reloj_->Ahora(); }
  base::Duracion Monotono() const override { return reloj_->Monotono(); }
  base::FechaHora Local(base::Instante i) const override { return reloj_->Local(i); }
  base::FinEspera Esperar(std::stop_token token, base::Duracion d, base::Senal* senal) const override {
    const base::FinEspera fin = reloj_->Esperar(std::move(token), d, senal);
    ++despertares_;
    return fin;
  }
  std::int64_t Despertares() const { return despertares_.load(); }

 private:
  std::shared_ptr<const base::Reloj> reloj_;
  mutable std::atomic<std::int64_t> despertares_{0};
};

// A field of /proc/self/status, in its own unit (kB for memory).
long Estado(const std::string& campo) {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea)) {
    if (linea.starts_with(campo + ":")) return std::stol(linea.substr(campo.size() + 1));
  }
  return -1;
}

double SegundosCpu() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
         static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

config::Vinculo Vinculo(const std::string& url, int i) {
  config::Vinculo v;
  v.Servidor = url;
  v.AgenteID = base::Sprintf("bench-%d", i);
  v.Token = "tok-" + v.AgenteID;
  v.Empresa = "Taller";
  v.Continuo = false;
  v.SoporteRemoto = false;
  return v;
}

// The links of one process and what they share.
struct Enlaces {
  Enlaces(const std::string& url, int n, std::shared_ptr<const base::Reloj> reloj,
          std::shared_ptr<fakes::RelojFalso> falso)
      : deps{almacen, std::make_shared<plataforma::posix::ClienteHttpCurl>(),
             [](std::string_view, std::stop_token) { return collector::Reporte{}; }, reloj,
             std::make_shared<fakes::AleatorioFijo>()},
        ctrl(remoto::Controlador::NuevoCon(ops, false, n, nullptr, base::Log(), reloj)) {
    entorno.variables["ProgramData"] = tmp.ruta().string();
    hilos.emplace_back([c = ctrl, t = parar.get_token()] { c->Correr(t); });
    for (int i = 0; i < n; ++i) {
      auto a = agent::Agente::Nuevo(deps, Vinculo(url, i), cfg, ctrl, "0.7.0", base::Log());
      if (falso) {
        // The long poll as a server holds it: 25 s of the fake clock, then nothing asked.
        a->Sustituir(
            [falso, this](std::stop_token t, std::string_view) {
              ++pedidos;
              if (!falso->Dormir(std::move(t), 25s))
                return base::Resultado<client::RespuestaPedido>{{}, base::NewError("parado")};
              return base::Resultado<client::RespuestaPedido>{client::RespuestaPedido{}, {}};
            },
            [](std::stop_token) { return base::Error(); });
      }
      agentes.push_back(a);
      hilos.emplace_back([a, t = parar.get_token()] { (void)a->Correr(t); });
    }
  }
  ~Enlaces() {
    parar.request_stop();
    for (auto& h : hilos) h.join();
    for (const auto& a : agentes) {
      while (a->TareasVivas() > 0) std::this_thread::sleep_for(1ms);
    }
  }

  pruebas::DirTemporal tmp;
  fakes::EntornoFalso entorno;
  plataforma::posix::ArchivosPosix archivos;
  fakes::CerrojosFalsos cerrojos;
  config::Almacen almacen{entorno, archivos, cerrojos};
  agent::Dependencias deps;
  std::shared_ptr<fakes::OperacionesFalsas> ops = std::make_shared<fakes::OperacionesFalsas>();
  std::shared_ptr<remoto::Controlador> ctrl;
  std::shared_ptr<config::ConfigCompartida> cfg = std::make_shared<config::ConfigCompartida>(almacen, config::Config{});
  std::vector<std::shared_ptr<agent::Agente>> agentes;
  std::atomic<std::int64_t> pedidos{0};
  std::stop_source parar;
  std::vector<std::jthread> hilos;
};

// A /control/ call of the development server; its answer, empty when it failed.
std::string Control(plataforma::ClienteHttp& http, const std::string& url, const std::string& consulta) {
  plataforma::PedidoHttp p;
  p.metodo = "POST";
  p.url = url.substr(0, url.rfind("/api")) + "/control/" + consulta;
  p.usarProxy = false;
  auto [r, err] = http.Hacer(p, {});
  if (err || r.estado != 200) {
    std::fprintf(stderr, "%s: %s %d\n", consulta.c_str(), err.Mensaje().c_str(), r.estado);
    std::exit(1);
  }
  return r.cuerpo;
}

// GET pedido requests the server has received so far.
int PedidosRecibidos(plataforma::ClienteHttp& http, const std::string& url) {
  const std::string recibidos = Control(http, url, "recibidos");
  int n = 0;
  for (const auto& x : nlohmann::json::parse(recibidos)) n += x["ruta"].get<std::string>().ends_with("/agentes/pedido");
  return n;
}

int Real(const std::string& url, int n, int segundos) {
  plataforma::posix::ClienteHttpCurl http;
  for (int i = 0; i < n; ++i) {
    const auto v = Vinculo(url, i);
    Control(http, url, "agente?agenteId=" + v.AgenteID + "&token=" + v.Token + "&continuo=false");
  }
  const long memoriaAntes = Estado("VmRSS");
  const long hilosAntes = Estado("Threads");
  auto reloj = std::make_shared<RelojContado>(std::make_shared<base::RelojSistema>());
  Enlaces enlaces(url, n, reloj, nullptr);
  std::this_thread::sleep_for(3s);  // every link's first poll and support upload are out
  const int pedidosAntes = PedidosRecibidos(http, url);
  const std::int64_t despertaresAntes = reloj->Despertares();
  const double cpuAntes = SegundosCpu();
  const long memoria = Estado("VmRSS");
  const long hilos = Estado("Threads");
  std::this_thread::sleep_for(std::chrono::seconds(segundos));
  const double cpu = SegundosCpu() - cpuAntes;
  const std::int64_t despertares = reloj->Despertares() - despertaresAntes;
  const int pedidos = PedidosRecibidos(http, url) - pedidosAntes;
  const double horas = segundos / 3600.0;
  std::printf("enlaces: %d en reposo durante %d s\n", n, segundos);
  std::printf("CPU en reposo: %.3f s (%.2f s por hora y enlace)\n", cpu, cpu / horas / n);
  std::printf("hilos: %ld (%ld antes de los enlaces)\n", hilos, hilosAntes);
  std::printf("memoria residente: %ld KiB (%ld antes; %.0f KiB por enlace)\n", memoria, memoriaAntes,
              static_cast<double>(memoria - memoriaAntes) / n);
  std::printf("despertares del reloj: %lld (%.0f por hora y enlace)\n", static_cast<long long>(despertares),
              static_cast<double>(despertares) / horas / n);
  std::printf("pedidos recibidos por el servidor: %d (%.0f por hora y enlace)\n", pedidos, pedidos / horas / n);
  return 0;
}

int Simulado(int n) {
  servidor_dev::Servidor servidor({0, {}, 1000ms});  // takes the support state; keeps no files
  if (servidor.Iniciar()) return 1;
  for (int i = 0; i < n; ++i) {
    const auto v = Vinculo("", i);
    servidor.AgregarAgente({v.AgenteID, v.Token, "", 0, std::nullopt, false, {}});
  }
  auto falso = std::make_shared<fakes::RelojFalso>();
  auto reloj = std::make_shared<RelojContado>(falso);
  Enlaces enlaces(servidor.Url(), n, reloj, falso);
  // At rest: the controller, and for each link its run and its three tasks.
  const auto quieto = [&] {
    if (!falso->EsperarParados(1 + 4 * static_cast<std::size_t>(n))) {
      std::fprintf(stderr, "los enlaces no quedan en reposo: %zu\n", falso->Parados());
      std::exit(1);
    }
  };
  quieto();
  const std::int64_t despertaresAntes = reloj->Despertares();
  const std::int64_t pedidosAntes = enlaces.pedidos;
  falso->AvanzarHasta(falso->Monotono() + 3600s, quieto);
  const std::int64_t despertares = reloj->Despertares() - despertaresAntes;
  std::printf("enlaces: %d, una hora simulada\n", n);
  std::printf("despertares del reloj: %lld (%.1f por enlace, el controlador incluido)\n",
              static_cast<long long>(despertares), static_cast<double>(despertares) / n);
  std::printf("pedidos: %.1f por enlace\n", static_cast<double>(enlaces.pedidos - pedidosAntes) / n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "real") return Real(a[1], std::stoi(a[2]), std::stoi(a[3]));
  if (a.size() == 2 && a[0] == "simulado") return Simulado(std::stoi(a[1]));
  std::fprintf(stderr, "uso: corvialtex_bench_reposo real URL N SEGUNDOS | simulado N\n");
  return 2;
}
