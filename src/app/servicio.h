// The agent as a Windows service: its definition, the program the service manager runs (every
// link, under the link supervisor, logged to agent.log), the foreground run for diagnosis, and
// the start, stop and restart commands.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "app/comandos.h"
#include "app/log_agente.h"
#include "base/log.h"
#include "base/tareas.h"
#include "config/config.h"
#include "plataforma/servicios.h"

namespace app {

inline constexpr const char* kNombreServicio = "CorvialtexAgent";
inline constexpr const char* kNombreVisibleServicio = "Corvialtex - Agente de monitoreo";
// How long "stop" and "restart" wait for the service to have stopped: its links end their
// long polls and a report being sent at once, the rest is the system's.
inline constexpr std::chrono::seconds kEsperaParada{60};

// The service as every command sees it, run from rutaInstalada with the argument "service".
plataforma::DefinicionServicio NuevoServicio(const std::filesystem::path& rutaInstalada);

// How a link reports: "a pedido", or "continuo, cada N min".
std::string Modo(const config::Vinculo& v);

// What the service manager runs: Iniciar starts the run of every link and returns at once;
// Detener cancels it and returns once it has ended.
class ProgramaAgente final : public plataforma::ProgramaServicio {
 public:
  explicit ProgramaAgente(Plataforma& p) : p_(p), almacen_(AlmacenDe(p)) {}
  ~ProgramaAgente() override { (void)Detener(); }
  ProgramaAgente(const ProgramaAgente&) = delete;
  ProgramaAgente& operator=(const ProgramaAgente&) = delete;

  base::Error Iniciar() override;
  base::Error Detener() override;
  // The tasks of its links and of remote support still running.
  int TareasVivas() const { return tareas_ ? tareas_->Vivas() : 0; }

 private:
  void correr(std::stop_token token);
  // With no link running: waits for the stop, then stops the tasks that remain.
  void esperarParada(const std::stop_token& token, const base::Log& log);

  Plataforma& p_;
  // The links' tasks read through it, a task let go past the stop's deadline included: it must
  // outlive them.
  config::Almacen almacen_;
  std::stop_source cancelar_;
  std::thread tarea_;                          // the run: joined by Detener
  std::shared_ptr<base::GrupoTareas> tareas_;  // made by Iniciar
  // Made by the run; also told of the stop once the run has ended.
  std::shared_ptr<EventosAgente> eventos_;
};

// "service": the process as the service, until the service manager stops it.
base::Error CorrerServicio(Plataforma& p);
// "run": every link in the foreground, logged to standard output, until each is revoked.
base::Error CorrerEnPrimerPlano(Plataforma& p);
// "start", "stop", "restart".
base::Error ControlarServicio(Plataforma& p, std::string_view comando);

}  // namespace app
