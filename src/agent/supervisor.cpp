#include "agent/supervisor.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "agent/cola.h"
#include "plataforma/archivos.h"
#include "remoto/sistema.h"

namespace agent {
namespace {

// What the tasks of the supervisor share with it. The configuration and its mutex live as long
// as the last task that uses them; the store outlives them all (see Supervision).
struct Compartido {
  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::function<base::Error()> guardar;
  // One support removal at a time: the one at start and the one after a revocation may meet.
  std::mutex quitando;
};

void quitarSoporte(Compartido& c, remoto::RustDesk& rd, const std::filesystem::path& dirDatos, const base::Log& log) {
  const std::lock_guard lock(c.quitando);
  QuitarSoporteSiNadieLoAutoriza(*c.cfg, *c.mu, c.guardar, rd, dirDatos, log);
}

// Where each agent's task leaves, when it ends, its link if the server revoked it (none
// otherwise). Never full: every task leaves exactly one message without waiting.
class Buzon {
 public:
  struct Fin {
    std::shared_ptr<config::Vinculo> revocado;
    std::shared_ptr<Agente> agente;
  };
  void Poner(Fin fin) {
    const std::lock_guard lock(mu_);
    fines_.push_back(std::move(fin));
    cv_.notify_one();
  }
  Fin Tomar() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !fines_.empty(); });
    Fin fin = std::move(fines_.front());
    fines_.pop_front();
    return fin;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Fin> fines_;
};

// A task of the supervisor's that nobody waits for, counted while it runs.
void suelta(const std::shared_ptr<std::atomic<int>>& tareas, std::function<void()> tarea) {
  ++*tareas;
  std::thread([tareas, tarea = std::move(tarea)] {
    tarea();
    --*tareas;
  }).detach();
}

}  // namespace

void QuitarSoporteSiNadieLoAutoriza(config::Config& cfg, std::mutex& cfgMu, const std::function<base::Error()>& guardar,
                                    remoto::RustDesk& rustdesk, const std::filesystem::path& dirDatos,
                                    const base::Log& log) {
  {
    const std::lock_guard lock(cfgMu);
    if (!cfg.RustDeskPropio || cfg.ConSoporte() > 0) return;
  }
  if (rustdesk.Instalado()) {
    log.Print("soporte remoto: nadie lo tiene autorizado, se desinstala RustDesk");
    if (base::Error err = rustdesk.Desinstalar(dirDatos)) {
      // RustDeskPropio stays: the next start of the service tries again.
      log.Printf("soporte remoto: no se pudo desinstalar: %v", err);
      return;
    }
  }
  const std::lock_guard lock(cfgMu);
  cfg.RustDeskPropio = false;
  (void)guardar();
}

base::Error CorrerTodos(std::stop_token token, const Supervision& s, std::shared_ptr<config::Config> cfg,
                        std::string_view version, const base::Log& log) {
  const config::Almacen& almacen = s.deps.almacen;
  auto c = std::make_shared<Compartido>();
  c->cfg = std::move(cfg);
  c->guardar = [&almacen, cfg = c->cfg] { return almacen.Guardar(*cfg); };
  MigrarColaVieja(almacen, *c->cfg);
  const std::filesystem::path dirDatos = almacen.Dir();

  // A RustDesk the agent installed before its configuration said so (its installation log is
  // in the data directory) is the agent's; one the customer installed never is.
  bool propio = false;
  int conSoporte = 0;
  {
    const std::lock_guard lock(*c->mu);
    propio = c->cfg->RustDeskPropio;
    conSoporte = c->cfg->ConSoporte();
  }
  if (!propio && s.rustdesk->InstaladoPorAgente(dirDatos)) {
    const std::lock_guard lock(*c->mu);
    c->cfg->RustDeskPropio = propio = true;
    (void)c->guardar();
  }

  auto reloj = s.deps.reloj ? s.deps.reloj : std::make_shared<base::RelojSistema>();
  auto alInstalar = [c] {
    const std::lock_guard lock(*c->mu);
    c->cfg->RustDeskPropio = true;
    (void)c->guardar();
  };
  const std::shared_ptr<remoto::Controlador> ctrl =
      remoto::Nuevo(s.rustdesk, dirDatos, propio, conSoporte, alInstalar, log, reloj);
  suelta(s.tareas, [ctrl, token] { ctrl->Correr(token); });
  suelta(s.tareas, [c, rd = s.rustdesk, dirDatos, log] { quitarSoporte(*c, *rd, dirDatos, log); });

  std::vector<std::shared_ptr<config::Vinculo>> vinculos;
  {
    const std::lock_guard lock(*c->mu);
    vinculos = c->cfg->Vinculos;
  }
  Dependencias deps = s.deps;
  deps.tareas = s.tareas;
  Buzon buzon;
  std::vector<std::thread> hilos;
  hilos.reserve(vinculos.size());
  for (const auto& v : vinculos) {
    auto agente = Agente::Nuevo(deps, v, c->mu, c->guardar, ctrl, std::string(version), log);
    hilos.emplace_back([&buzon, agente, v, token] {
      if (base::Is(agente->Correr(token), client::ErrRevocado)) {
        agente->LogDelVinculo().Print("desvinculado desde Corvialtex: este servicio técnico deja de recibir datos");
        buzon.Poner({v, agente});
      } else {
        buzon.Poner({nullptr, agente});
      }
    });
  }

  for (std::size_t i = 0; i < vinculos.size(); ++i) {
    const Buzon::Fin fin = buzon.Tomar();
    if (!fin.revocado) continue;
    // Its report cycle, if one runs, ends before the queue goes.
    fin.agente->Terminar();
    bool consentia = false;
    {
      const std::lock_guard lock(*c->mu);
      consentia = fin.revocado->SoporteAutorizado();
      c->cfg->Quitar(fin.revocado.get());
      (void)c->guardar();
    }
    (void)plataforma::BorrarArbol(almacen.Archivos(), almacen.DirCola(*fin.revocado));
    if (consentia) {
      ctrl->Olvidar(fin.revocado->AgenteID);
      quitarSoporte(*c, *s.rustdesk, dirDatos, log);
    }
  }
  for (std::thread& h : hilos) h.join();
  return {};
}

}  // namespace agent
