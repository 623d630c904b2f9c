// The controller's operations on the real RustDesk, and the controller that uses them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/log.h"
#include "remoto/controlador.h"
#include "remoto/rustdesk.h"

namespace remoto {

// Forwards each operation to RustDesk's; installs into the agent's data directory, without
// progress reports, and leaves the preparation to the controller: a RustDesk whose package
// installed is the agent's even when preparing it fails.
class OperacionesSistema final : public Operaciones {
 public:
  OperacionesSistema(std::shared_ptr<RustDesk> rustdesk, std::filesystem::path dirDatos)
      : rd_(std::move(rustdesk)), dirDatos_(std::move(dirDatos)) {}

  base::Error Apagar() override { return rd_->Apagar(); }
  base::Error AsegurarInicioManual() override { return rd_->AsegurarInicioManual(); }
  base::Error Configurar(const Servidor& s) override { return rd_->Configurar(s); }
  base::Resultado<std::string> Encender() override { return rd_->Encender(); }
  bool Encendido() override { return rd_->Encendido(); }
  bool Instalado() override { return rd_->Instalado(); }
  base::Error Instalar() override { return rd_->InstalarPaquete(dirDatos_, nullptr); }
  base::Resultado<std::string> LeerID() override { return rd_->LeerID(); }
  base::Error Preparar() override { return rd_->Preparar(); }
  bool SesionActiva() override { return rd_->SesionActiva(); }

 private:
  std::shared_ptr<RustDesk> rd_;
  std::filesystem::path dirDatos_;
};

// The process's controller on the real operations: whether the agent installed RustDesk, how
// many links consent, what to do once it installed it, the agent log.
inline std::shared_ptr<Controlador> Nuevo(std::shared_ptr<RustDesk> rustdesk, std::filesystem::path dirDatos,
                                          bool propio, int esperados, std::function<void()> alInstalar,
                                          const base::Log& log, std::shared_ptr<const base::Reloj> reloj) {
  return Controlador::NuevoCon(std::make_shared<OperacionesSistema>(std::move(rustdesk), std::move(dirDatos)), propio,
                               esperados, std::move(alInstalar), log, std::move(reloj));
}

}  // namespace remoto
