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
#include "config/config.h"
#include "remoto/rustdesk.h"

namespace agent {

// What the supervisor runs on. The store (deps.almacen) and what it reads through must
// outlive every task it starts, the controller's included: the process ends with them.
struct Supervision {
  Dependencias deps;
  std::shared_ptr<remoto::RustDesk> rustdesk;
  // The tasks it started that nobody waits for, still running: the controller's, the support
  // removal's, and the links' own (a link's run returns before two of its three tasks end).
  std::shared_ptr<std::atomic<int>> tareas = std::make_shared<std::atomic<int>>(0);
};

// Runs every link of cfg until the stop, or until each link has been revoked; returns no
// error once every agent has ended. The caller tells the two ways apart by its stop token.
base::Error CorrerTodos(std::stop_token token, const Supervision& s, std::shared_ptr<config::Config> cfg,
                        std::string_view version, const base::Log& log);

// Removes RustDesk when the agent installed it and no link consents to remote support; on
// success (or when it is already gone) the configuration no longer says it is the agent's.
void QuitarSoporteSiNadieLoAutoriza(config::Config& cfg, std::mutex& cfgMu, const std::function<base::Error()>& guardar,
                                    remoto::RustDesk& rustdesk, const std::filesystem::path& dirDatos,
                                    const base::Log& log);

}  // namespace agent
