#pragma once

#include "plataforma/servicios.h"

namespace plataforma::windows {

// The agent's own service under the local service control manager.
class AdministradorServiciosWindows final : public AdministradorServicios {
 public:
  base::Resultado<EstadoServicio> Estado(const DefinicionServicio& def) override;
  base::Error Instalar(const DefinicionServicio& def) override;
  base::Error Desinstalar(const DefinicionServicio& def) override;
  base::Error Iniciar(const DefinicionServicio& def) override;
  base::Resultado<std::uint32_t> Proceso(const DefinicionServicio& def) override;
  base::Error Detener(const DefinicionServicio& def, std::chrono::milliseconds espera) override;
  // Under the service manager: START_PENDING, programa.Iniciar, RUNNING; a stop or shutdown
  // request is answered at once with STOP_PENDING, and programa.Detener runs on the service's
  // own thread, the wait hint renewed every second, until STOPPED. Started from a console
  // instead: Iniciar, Ctrl+C (or Ctrl+Break, or the console closing), Detener.
  base::Error Correr(const DefinicionServicio& def, ProgramaServicio& programa) override;
};

}  // namespace plataforma::windows
