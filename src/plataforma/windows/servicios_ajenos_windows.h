#pragma once

#include "plataforma/servicios_ajenos.h"

namespace plataforma::windows {

// The local service control manager.
class ServiciosAjenosWindows final : public ServiciosAjenos {
 public:
  base::Resultado<std::unique_ptr<ConexionServicios>> Conectar() override;
};

}  // namespace plataforma::windows
