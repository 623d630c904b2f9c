// Services of other programs, opened by name (RustDesk's): their state and start type, and
// start and stop requests. The service manager is the only arbiter between the callers,
// which may be other processes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace plataforma {

// The state a service reports (SERVICE_STOPPED ... SERVICE_PAUSED).
enum class MarchaServicio : std::uint32_t {
  Detenido = 1,
  Arrancando = 2,
  Deteniendose = 3,
  Corriendo = 4,
  Reanudando = 5,
  Pausando = 6,
  Pausado = 7,
};

// How a service starts (SERVICE_BOOT_START ... SERVICE_DISABLED).
enum class InicioServicio : std::uint32_t {
  Arranque = 0,
  Sistema = 1,
  Automatico = 2,
  Manual = 3,
  Deshabilitado = 4,
};

struct ConfiguracionServicio {
  InicioServicio inicio = InicioServicio::Manual;
  bool retrasado = false;  // delayed automatic start
};

// One open service; its handles close with it.
class ServicioAjeno {
 public:
  virtual ~ServicioAjeno() = default;
  virtual base::Resultado<MarchaServicio> Marcha() = 0;
  virtual base::Resultado<ConfiguracionServicio> Configuracion() = 0;
  // Changes the start type, every other setting as it is, and clears the delayed automatic
  // start. Where the system does not support that flag, clearing it is left out.
  virtual base::Error PonerInicio(InicioServicio inicio) = 0;
  // Asks the service to start, without arguments; one that already runs is no error.
  virtual base::Error Arrancar() = 0;
  // Sends the stop control, without waiting for the stop.
  virtual base::Error Parar() = 0;
};

// A connection to the local service manager.
class ConexionServicios {
 public:
  virtual ~ConexionServicios() = default;
  virtual base::Resultado<std::unique_ptr<ServicioAjeno>> Abrir(std::string_view nombre) = 0;
};

class ServiciosAjenos {
 public:
  virtual ~ServiciosAjenos() = default;
  virtual base::Resultado<std::unique_ptr<ConexionServicios>> Conectar() = 0;
};

}  // namespace plataforma
