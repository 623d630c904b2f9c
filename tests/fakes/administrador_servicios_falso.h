// An in-memory service manager for the agent's own service: it keeps the definitions it was
// given and records every call as "<Llamada> <service>". Correr runs the program as the
// service manager would: Iniciar, then, once a test asks for the stop, Detener. A started
// service runs as a process of its own number; one whose executable is kNoArranca stops while
// it starts, with the exit code 1.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/formato.h"
#include "plataforma/servicios.h"

namespace fakes {

class AdministradorServiciosFalso final : public plataforma::AdministradorServicios {
 public:
  static constexpr const char* kNoArranca = "no-arranca.exe";

  struct Servicio {
    plataforma::DefinicionServicio def;
    plataforma::EstadoServicio estado = plataforma::EstadoServicio::Detenido;
    std::uint32_t pid = 0;  // while it runs
  };

  // The service as it stands, if it exists.
  std::optional<Servicio> Ver(const std::string& nombre) const {
    const std::lock_guard lock(mu_);
    const auto it = servicios_.find(nombre);
    if (it == servicios_.end()) return std::nullopt;
    return it->second;
  }
  void Poner(const plataforma::DefinicionServicio& def, plataforma::EstadoServicio estado) {
    const std::lock_guard lock(mu_);
    servicios_[def.nombre] = {def, estado};
  }
  // The calls so far, and forgets them.
  std::vector<std::string> Llamadas() {
    const std::lock_guard lock(mu_);
    return std::exchange(llamadas_, {});
  }
  // Calls ("Instalar", "Desinstalar", "Iniciar", "Detener") that fail with this error.
  std::map<std::string, base::Error> fallas;
  // What the running service does as it stops (save its configuration, for instance).
  std::function<void()> alDetener;
  // Told of every process a start makes, with the definition it runs.
  std::function<void(std::uint32_t pid, const plataforma::DefinicionServicio& def)> alIniciar;

  // The stop request Correr waits for.
  void PedirParada() {
    const std::lock_guard lock(mu_);
    parada_ = true;
    cv_.notify_all();
  }

  base::Resultado<plataforma::EstadoServicio> Estado(const plataforma::DefinicionServicio& def) override {
    const std::lock_guard lock(mu_);
    llamadas_.push_back("Estado " + def.nombre);
    const auto it = servicios_.find(def.nombre);
    return {it == servicios_.end() ? plataforma::EstadoServicio::NoInstalado : it->second.estado, {}};
  }
  base::Error Instalar(const plataforma::DefinicionServicio& def) override {
    const std::lock_guard lock(mu_);
    llamadas_.push_back("Instalar " + def.nombre);
    if (const auto f = fallas.find("Instalar"); f != fallas.end()) return f->second;
    // One that exists is given the whole definition again, as it stands.
    if (const auto it = servicios_.find(def.nombre); it != servicios_.end()) {
      it->second.def = def;
      return {};
    }
    servicios_[def.nombre] = {def, plataforma::EstadoServicio::Detenido};
    return {};
  }
  base::Error Desinstalar(const plataforma::DefinicionServicio& def) override {
    const std::lock_guard lock(mu_);
    llamadas_.push_back("Desinstalar " + def.nombre);
    if (const auto f = fallas.find("Desinstalar"); f != fallas.end()) return f->second;
    if (servicios_.erase(def.nombre) == 0) return noInstalado(def);
    return {};
  }
  base::Error Iniciar(const plataforma::DefinicionServicio& def) override {
    Servicio iniciado;
    {
      const std::lock_guard lock(mu_);
      llamadas_.push_back("Iniciar " + def.nombre);
      if (const auto f = fallas.find("Iniciar"); f != fallas.end()) return f->second;
      const auto it = servicios_.find(def.nombre);
      if (it == servicios_.end()) return noInstalado(def);
      if (it->second.estado == plataforma::EstadoServicio::Corriendo) {
        return base::Errorf("StartServiceW(%s): el servicio ya está en marcha (código 1056)", def.nombre);
      }
      if (it->second.def.ejecutable == kNoArranca) {
        return base::Errorf("el servicio %s se detuvo al arrancar (código de salida 1)", def.nombre);
      }
      it->second.estado = plataforma::EstadoServicio::Corriendo;
      it->second.pid = ++ultimoPid_;
      iniciado = it->second;
    }
    if (alIniciar) alIniciar(iniciado.pid, iniciado.def);
    return {};
  }
  base::Resultado<std::uint32_t> Proceso(const plataforma::DefinicionServicio& def) override {
    const std::lock_guard lock(mu_);
    llamadas_.push_back("Proceso " + def.nombre);
    const auto it = servicios_.find(def.nombre);
    if (it == servicios_.end()) return {0, noInstalado(def)};
    return {it->second.estado == plataforma::EstadoServicio::Corriendo ? it->second.pid : 0, {}};
  }
  base::Error Detener(const plataforma::DefinicionServicio& def, std::chrono::milliseconds) override {
    {
      const std::lock_guard lock(mu_);
      llamadas_.push_back("Detener " + def.nombre);
      if (const auto f = fallas.find("Detener"); f != fallas.end()) return f->second;
      const auto it = servicios_.find(def.nombre);
      if (it == servicios_.end()) return noInstalado(def);
      if (it->second.estado != plataforma::EstadoServicio::Corriendo || !alDetener) {
        it->second.estado = plataforma::EstadoServicio::Detenido;
        return {};
      }
    }
    alDetener();
    const std::lock_guard lock(mu_);
    servicios_[def.nombre].estado = plataforma::EstadoServicio::Detenido;
    return {};
  }
  base::Error Correr(const plataforma::DefinicionServicio& def, plataforma::ProgramaServicio& programa) override {
    {
      const std::lock_guard lock(mu_);
      llamadas_.push_back("Correr " + def.nombre);
    }
    if (base::Error err = programa.Iniciar()) return err;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return parada_; });
    }
    return programa.Detener();
  }

 private:
  static base::Error noInstalado(const plataforma::DefinicionServicio& def) {
    return base::Wrap(base::Sprintf("OpenServiceW(%s): %s", def.nombre, plataforma::ErrServicioNoInstalado.Mensaje()),
                      {plataforma::ErrServicioNoInstalado});
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Servicio> servicios_;
  std::vector<std::string> llamadas_;
  bool parada_ = false;
  std::uint32_t ultimoPid_ = 4000;
};

}  // namespace fakes
