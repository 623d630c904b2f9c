// A group of tasks that end together. Each runs on a thread of its own and gets the group's
// stop token; Detener asks them all to end and joins them, waiting at most a deadline. A task
// outlives its group only when it has not ended by then: it is let go (the process ends
// without joining it) and named, so that whoever stopped the group can say so.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/reloj.h"

namespace base {

class GrupoTareas {
 public:
  // The deadline of Detener is measured on reloj. A stop of padre is a stop of the group.
  explicit GrupoTareas(std::shared_ptr<const Reloj> reloj, const std::stop_token& padre = {});
  // Stops the tasks and waits for them without a deadline.
  ~GrupoTareas();
  GrupoTareas(const GrupoTareas&) = delete;
  GrupoTareas& operator=(const GrupoTareas&) = delete;

  // Starts tarea on a thread of its own. Once the group is stopping, it starts with its stop
  // already requested.
  void Iniciar(std::string nombre, std::function<void(std::stop_token)> tarea);
  // Asks every task to end, without waiting.
  void PedirParada() { parar_.request_stop(); }
  // Asks every task to end and joins them, waiting at most plazo (kSinLimite: until they
  // have). Returns the names of the tasks still running then, in the order they started;
  // those are let go.
  std::vector<std::string> Detener(Duracion plazo);
  // The group's stop token, for what the owner waits on besides its tasks.
  std::stop_token Token() const { return parar_.get_token(); }
  // Tasks started and not yet ended.
  int Vivas() const;

 private:
  struct Tarea {
    std::string nombre;
    std::thread hilo;
    std::shared_ptr<std::atomic<bool>> terminada;
  };

  std::shared_ptr<const Reloj> reloj_;
  std::stop_source parar_;
  std::stop_callback<std::function<void()>> seguirPadre_;
  // Raised by each task as it ends; shared with the tasks, which may outlive the group.
  std::shared_ptr<Senal> termino_ = std::make_shared<Senal>(Senal::Modo::SeConsume);
  mutable std::mutex mu_;
  std::vector<Tarea> tareas_;  // under mu_
};

}  // namespace base
