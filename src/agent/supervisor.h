// The link supervisor: what the service (and "run") runs. It prepares what the process's
// links share, starts the one remote-support controller, runs one agent per link, and takes
// away each link whose token the server revokes, with its queue and, once nobody consents to
// remote support, the RustDesk the agent installed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "agent/agente.h"
#include "base/error.h"
#include "base/log.h"
#include "base/tareas.h"
#include "config/compartida.h"
#include "config/config.h"
#include "remoto/rustdesk.h"

namespace agent {

// How long a stop waits for the tasks: inside the 30 s that the service manager allows.
inline constexpr std::chrono::seconds kPlazoParada{20};

// What the supervisor runs on. The store (deps.almacen) and what it reads through must
// outlive the process's tasks: a task still running past the stop's deadline is let go, and
// the process ends without joining it.
struct Supervision {
  Dependencias deps;
  std::shared_ptr<remoto::RustDesk> rustdesk;
  // Every task it starts: the links' runs, the remote-support controller's loop and the
  // support removal. The last two go on after every link was revoked, until the owner stops
  // the group (DetenerTareas).
  std::shared_ptr<base::GrupoTareas> tareas;
  // Told of each link the server revoked, once it is out of the configuration (the service
  // writes it to the event log). Called from the supervisor's own thread.
  std::function<void(const config::Vinculo&)> alRevocar = nullptr;
};

// Runs every link of cfg until the stop, or until each link has been revoked; returns no
// error once every link's run has ended (at the stop, once every task has, or the deadline
// kPlazoParada has passed and the ones still running are logged). The caller tells the two
// ways apart by its stop token. Every change it and the links make goes through cfg (a
// revoked link removed, RustDesk's ownership, the server's modes and intervals).
base::Error CorrerTodos(std::stop_token token, const Supervision& s, std::shared_ptr<config::ConfigCompartida> cfg,
                        std::string_view version, const base::Log& log);

// Stops the group and waits for its tasks for at most kPlazoParada; logs the names of those
// still running then, which the process leaves behind as it ends.
void DetenerTareas(base::GrupoTareas& tareas, const base::Log& log);

// Removes RustDesk when the agent installed it and no link consents to remote support; on
// success (or when it is already gone) the configuration no longer says it is the agent's.
void QuitarSoporteSiNadieLoAutoriza(config::ConfigCompartida& cfg, remoto::RustDesk& rustdesk,
                                    const std::filesystem::path& dirDatos, const base::Log& log);

}  // namespace agent
