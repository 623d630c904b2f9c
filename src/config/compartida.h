// The configuration that the threads of one process share (the service's links, their
// supervisor and remote support; the links of "send"): one copy in memory, which only this
// owner reaches. Readers take what they need in one hold of its mutex; writers make a change
// (Aplicar), which holds at once for the whole process and is made to config.json too.
#pragma once

#include <mutex>
#include <vector>

#include "base/log.h"
#include "config/config.h"

namespace config {

class ConfigCompartida {
 public:
  // The store must outlive the owner.
  ConfigCompartida(const Almacen& almacen, Config cfg) : almacen_(almacen), cfg_(std::move(cfg)) {}
  ConfigCompartida(const ConfigCompartida&) = delete;
  ConfigCompartida& operator=(const ConfigCompartida&) = delete;

  // What leer takes out of the configuration (a copy, never a reference into it).
  template <class F>
  auto Leer(F&& leer) const {
    const std::lock_guard lock(mu_);
    return leer(static_cast<const Config&>(cfg_));
  }
  Config Copia() const {
    return Leer([](const Config& c) { return c; });
  }

  // Applies cambio to the process's copy and, when it changed it, to config.json as the disk
  // has it now (Almacen::Cambiar), so that other processes' changes stay. A change that cannot
  // be saved is logged on log ("no se pudo guardar la configuración: %v") and saved with the
  // next one; the process goes on with it meanwhile. cambio is kept until then: it captures
  // by value. Returns whether the process's copy changed.
  bool Aplicar(const Cambio& cambio, const base::Log& log);

 private:
  const Almacen& almacen_;
  mutable std::mutex mu_;  // the copy; never held while the disk is written
  Config cfg_;
  // Saves one at a time, in the order of their changes; taken before mu_.
  std::mutex guardando_;
  std::vector<Cambio> sinGuardar_;  // under guardando_
};

}  // namespace config
