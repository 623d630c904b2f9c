// The Windows service control manager: one service definition, its state and control, and
// running the process as that service.
#pragma once

#include <chrono>
#include <cstdint>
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

// How long a start is waited for until the service reports running.
inline constexpr std::chrono::seconds kEsperaArranque{30};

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
  // Running includes starting.
  virtual base::Resultado<EstadoServicio> Estado(const DefinicionServicio& def) = 0;
  // Creates the service; one that exists already (half created by an earlier failure, or
  // registered by an older layout) is given this whole definition again.
  virtual base::Error Instalar(const DefinicionServicio& def) = 0;
  virtual base::Error Desinstalar(const DefinicionServicio& def) = 0;
  // Asks the service to start and returns once it reports running, within
  // kEsperaArranque; a service that stops while starting fails with its exit code.
  virtual base::Error Iniciar(const DefinicionServicio& def) = 0;
  // The process that runs the service; 0 when it does not run.
  virtual base::Resultado<std::uint32_t> Proceso(const DefinicionServicio& def) = 0;
  // Sends the stop control and waits until the service reports stopped, or the wait runs out,
  // and then until its process has ended: one still there a few seconds after its service
  // stopped is ended.
  virtual base::Error Detener(const DefinicionServicio& def, std::chrono::milliseconds espera) = 0;
  // Runs the process as the service (or, from a console, until Ctrl+C); blocks until it stops.
  virtual base::Error Correr(const DefinicionServicio& def, ProgramaServicio& programa) = 0;
};

}  // namespace plataforma
