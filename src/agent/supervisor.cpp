#include "agent/supervisor.h"

#include <condition_variable>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "agent/cola.h"
#include "plataforma/archivos.h"
#include "remoto/sistema.h"

namespace agent {
namespace {

// The configuration change that says whether the agent installed RustDesk.
config::Cambio rustDeskPropio(bool propio) {
  return [propio](config::Config& c) {
    if (c.RustDeskPropio == propio) return false;
    c.RustDeskPropio = propio;
    return true;
  };
}

// What the tasks of the supervisor share with it; it lives as long as the last task that
// uses it. The store outlives them all (see Supervision).
struct Compartido {
  std::shared_ptr<config::ConfigCompartida> cfg;
  // One support removal at a time: the one at start and the one after a revocation may meet.
  std::mutex quitando;
};

void quitarSoporte(Compartido& c, remoto::RustDesk& rd, const std::filesystem::path& dirDatos, const base::Log& log) {
  const std::lock_guard lock(c.quitando);
  QuitarSoporteSiNadieLoAutoriza(*c.cfg, rd, dirDatos, log);
}

// Where each link's run leaves, when it ends, its link if the server revoked it (none
// otherwise). Never full: every run leaves exactly one message without waiting. Shared with
// the runs, which a stop past its deadline leaves behind.
class Buzon {
 public:
  struct Fin {
    std::optional<config::Vinculo> revocado;
    std::shared_ptr<Agente> agente;
  };
  void Poner(Fin fin) {
    {
      const std::lock_guard lock(mu_);
      fines_.push_back(std::move(fin));
    }
    cv_.notify_one();
  }
  // The next message; none once the stop is requested.
  std::optional<Fin> Tomar(const std::stop_token& token) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, token, [this] { return !fines_.empty(); })) return std::nullopt;
    Fin fin = std::move(fines_.front());
    fines_.pop_front();
    return fin;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Fin> fines_;
};

}  // namespace

void DetenerTareas(base::GrupoTareas& tareas, const base::Log& log) {
  const std::vector<std::string> siguen = tareas.Detener(kPlazoParada);
  if (siguen.empty()) return;
  std::string nombres;
  for (const std::string& n : siguen) nombres += (nombres.empty() ? "" : ", ") + n;
  log.Printf("al detenerse, siguen sin terminar: %s", nombres);
}

void QuitarSoporteSiNadieLoAutoriza(config::ConfigCompartida& cfg, remoto::RustDesk& rustdesk,
                                    const std::filesystem::path& dirDatos, const base::Log& log) {
  if (!cfg.Leer([](const config::Config& c) { return c.RustDeskPropio && c.ConSoporte() == 0; })) return;
  if (rustdesk.Instalado()) {
    log.Print("soporte remoto: nadie lo tiene autorizado, se desinstala RustDesk");
    if (base::Error err = rustdesk.Desinstalar(dirDatos)) {
      // RustDeskPropio stays: the next start of the service tries again.
      log.Printf("soporte remoto: no se pudo desinstalar: %v", err);
      return;
    }
  }
  cfg.Aplicar(rustDeskPropio(false), log);
}

base::Error CorrerTodos(std::stop_token token, const Supervision& s, std::shared_ptr<config::ConfigCompartida> cfg,
                        std::string_view version, const base::Log& log) {
  const config::Almacen& almacen = s.deps.almacen;
  auto c = std::make_shared<Compartido>();
  c->cfg = std::move(cfg);
  const config::Config inicial = c->cfg->Copia();
  MigrarColaVieja(almacen, inicial);
  const std::filesystem::path dirDatos = almacen.Dir();

  // The RustDesk of this PC is the agent's when it is the installation the agent made, as its
  // mark in the data directory says, whatever the configuration said before: one found gone
  // is no longer the agent's, so that one the customer installs later is never claimed.
  const bool propio = s.rustdesk->InstaladoPorAgente(dirDatos);
  if (propio != inicial.RustDeskPropio) c->cfg->Aplicar(rustDeskPropio(propio), log);

  auto reloj = s.deps.reloj ? s.deps.reloj : std::make_shared<base::RelojSistema>();
  auto alInstalar = [cfg = c->cfg, log] { cfg->Aplicar(rustDeskPropio(true), log); };
  const std::shared_ptr<remoto::Controlador> ctrl =
      remoto::Nuevo(s.rustdesk, dirDatos, propio, inicial.ConSoporte(), alInstalar, log, reloj);
  base::GrupoTareas& tareas = *s.tareas;
  tareas.Iniciar("soporte remoto", [ctrl](std::stop_token t) { ctrl->Correr(std::move(t)); });
  tareas.Iniciar("quitar soporte remoto",
                 [c, rd = s.rustdesk, dirDatos, log](std::stop_token) { quitarSoporte(*c, *rd, dirDatos, log); });

  auto buzon = std::make_shared<Buzon>();
  for (const config::Vinculo& v : inicial.Vinculos) {
    auto agente = Agente::Nuevo(s.deps, v, c->cfg, ctrl, std::string(version), log);
    tareas.Iniciar("vínculo " + v.Nombre(), [buzon, agente, v](std::stop_token t) {
      if (base::Is(agente->Correr(std::move(t)), client::ErrRevocado)) {
        agente->LogDelVinculo().Print("desvinculado desde Corvialtex: este servicio técnico deja de recibir datos");
        buzon->Poner({v, agente});
      } else {
        buzon->Poner({std::nullopt, agente});
      }
    });
  }

  for (std::size_t i = 0; i < inicial.Vinculos.size(); ++i) {
    const std::optional<Buzon::Fin> mensaje = buzon->Tomar(token);
    if (!mensaje) {
      DetenerTareas(tareas, log);
      return {};
    }
    const Buzon::Fin& fin = *mensaje;
    if (!fin.revocado) continue;
    const config::Vinculo& revocado = *fin.revocado;
    // Its report cycle, if one runs, ends before the queue goes.
    fin.agente->Terminar();
    c->cfg->Aplicar(
        [revocado](config::Config& actual) {
          const std::size_t antes = actual.Vinculos.size();
          actual.Quitar(revocado);
          return actual.Vinculos.size() != antes;
        },
        fin.agente->LogDelVinculo());
    if (s.alRevocar) s.alRevocar(revocado);
    // Never another link's files, whatever the identifiers (BorrarCola says why it refuses).
    (void)BorrarCola(almacen, c->cfg->Copia(), revocado);
    if (revocado.SoporteAutorizado()) {
      ctrl->Olvidar(CuentaDe(revocado));
      quitarSoporte(*c, *s.rustdesk, dirDatos, log);
    }
  }
  // Every link revoked: the controller and the support removal go on until the owner stops them.
  if (token.stop_requested()) DetenerTareas(tareas, log);
  return {};
}

}  // namespace agent
