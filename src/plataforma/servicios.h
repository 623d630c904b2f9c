// The Windows service control manager: one service definition, its state and control, and
// running the process as that service.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace plataforma {

struct DefinicionServicio {
  std::string nombre;
  std::string nombreVisible;
  std::string descripcion;
  std::string ejecutable;               // absolute path; registered quoted
  std::vector<std::string> argumentos;  // appended to the command line, each quoted as needed
  bool inicioAutomatico = true;
  bool inicioRetrasado = false;
  bool reiniciarAlFallar = false;
  std::chrono::seconds esperaReinicio{60};
};

enum class EstadoServicio { Corriendo, Detenido, NoInstalado };

// A service that does not exist (ERROR_SERVICE_DOES_NOT_EXIST).
extern const base::Error& ErrServicioNoInstalado;

// The program a service runs: Iniciar when it starts, Detener when asked to stop.
class ProgramaServicio {
 public:
  virtual ~ProgramaServicio() = default;
  virtual base::Error Iniciar() = 0;
  virtual base::Error Detener() = 0;
};

class AdministradorServicios {
 public:
  virtual ~AdministradorServicios() = default;
  virtual base::Resultado<EstadoServicio> Estado(const DefinicionServicio& def) = 0;
  virtual base::Error Instalar(const DefinicionServicio& def) = 0;
  virtual base::Error Desinstalar(const DefinicionServicio& def) = 0;
  virtual base::Error Iniciar(const DefinicionServicio& def) = 0;
  // Sends the stop control and waits until the service reports stopped, or the wait runs out,
  // and then until its process has ended: one still there a few seconds after its service
  // stopped is ended.
  virtual base::Error Detener(const DefinicionServicio& def, std::chrono::milliseconds espera) = 0;
  // Runs the process as the service (or, from a console, until Ctrl+C); blocks until it stops.
  virtual base::Error Correr(const DefinicionServicio& def, ProgramaServicio& programa) = 0;
};

}  // namespace plataforma
