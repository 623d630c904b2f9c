// Locks shared by every process of the machine, by name: the agent's commands and its service
// take one before they change the files they share, so that none writes over another's change.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace plataforma {

// A lock held; released when destroyed. Destroyed by the thread that took it (a Windows mutex
// belongs to its thread).
class CerrojoTomado {
 public:
  virtual ~CerrojoTomado() = default;
};

// Another holder kept the lock for the whole wait.
extern const base::Error& ErrCerrojoOcupado;

class Cerrojos {
 public:
  virtual ~Cerrojos() = default;
  // Takes the lock of that name, waiting at most espera. Only administrators and Local System
  // can open it. A lock whose holder ended without letting go is taken as free. Not reentrant:
  // a thread that holds it must not ask for it again.
  virtual base::Resultado<std::unique_ptr<CerrojoTomado>> Tomar(std::string_view nombre,
                                                                std::chrono::milliseconds espera) = 0;
};

}  // namespace plataforma
