/*
 * Runs each task on its own thread and follows its end through a shared flag and signal, because
 * std::thread has no timed join. Stopping requests the stop, waits until every flag is set or time
 * runs out, then joins the finished threads and detaches the rest.
 */
#include "base/tareas.h"

#include <algorithm>

namespace base {

GrupoTareas::GrupoTareas(std::shared_ptr<const Reloj> reloj, const std::stop_token& padre)
    : reloj_(std::move(reloj)), seguirPadre_(padre, [this] { parar_.request_stop(); }) {}

GrupoTareas::~GrupoTareas() { (void)Detener(kSinLimite); }

void GrupoTareas::Iniciar(std::string nombre, std::function<void(std::stop_token)> tarea) {
  auto terminada = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own copies and never the group's address, so a detached task can still
  // finish after the group is gone.
  std::thread hilo([tarea = std::move(tarea), token = parar_.get_token(), terminada, termino = termino_] {
    tarea(token);
    // The flag must be set before the signal: a waiter woken earlier would still count this task
    // as alive and sleep again.
    terminada->store(true);
    termino->Levantar();
  });
  const std::lock_guard lock(mu_);
  tareas_.push_back({std::move(nombre), std::move(hilo), std::move(terminada)});
}

int GrupoTareas::Vivas() const {
  const std::lock_guard lock(mu_);
  return static_cast<int>(std::count_if(tareas_.begin(), tareas_.end(), [](const Tarea& t) { return !*t.terminada; }));
}

std::vector<std::string> GrupoTareas::Detener(Duracion plazo) {
  parar_.request_stop();
  const Duracion hasta = Sumar(reloj_->Monotono(), plazo);
  while (Vivas() > 0) {
    // Kept as it is, because subtracting the elapsed time would turn "no limit" into a finite
    // wait.
    const Duracion queda = plazo == kSinLimite ? kSinLimite : hasta - reloj_->Monotono();
    if (queda <= Duracion::zero()) break;
    (void)reloj_->Esperar({}, queda, termino_.get());
  }
  std::vector<Tarea> tareas;
  {
    const std::lock_guard lock(mu_);
    tareas.swap(tareas_);
  }
  std::vector<std::string> siguen;
  for (Tarea& t : tareas) {
    if (*t.terminada) {
      t.hilo.join();
    } else {
      siguen.push_back(t.nombre);
      t.hilo.detach();
    }
  }
  return siguen;
}

}  // namespace base
