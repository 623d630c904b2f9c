/*
 * Changes the shared copy first, under its own short lock, and then replays the unsaved changes on
 * the disk's copy.
 */
#include "config/compartida.h"

namespace config {

bool ConfigCompartida::Aplicar(const Cambio& cambio, const base::Log& log) {
  const std::lock_guard orden(guardando_);
  {
    const std::lock_guard lock(mu_);
    if (!cambio(cfg_)) return false;
  }
  sinGuardar_.push_back(cambio);
  const base::Error err = almacen_.Cambiar([this](Config& enDisco) {
    bool cambiado = false;
    // The call stands before ||, so a change is applied even after an earlier one returned true.
    for (const Cambio& c : sinGuardar_) cambiado = c(enDisco) || cambiado;
    return cambiado;
  });
  if (err) {
    log.Printf("no se pudo guardar la configuración: %v", err);
  } else {
    sinGuardar_.clear();
  }
  return true;
}

}  // namespace config
