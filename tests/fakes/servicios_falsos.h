/*
 * Simulates installed services and the slow changes between stopped and running. Conectar hands
 * out a Conexion, whose Abrir hands out an Abierto, and all of them share one Estado through
 * shared_ptr, so a handle stays usable even after the fake is gone. An Abierto holds only the name
 * and looks the service up on each call, which is how a test can delete or alter it behind an open
 * handle. Time is counted in calls to Marcha: a start or stop sets a countdown, and those queries
 * run it down. Calls on an Abierto are recorded; Conectar and Abrir are not.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/formato.h"
#include "plataforma/servicios.h"
#include "plataforma/servicios_ajenos.h"

namespace fakes {

// An in-memory service manager. A start or a stop takes effect at once unless the test
// makes it take a number of status queries, and every call is recorded as
// "<Llamada> <service>".
class ServiciosFalsos final : public plataforma::ServiciosAjenos {
 public:
  struct Servicio {
    plataforma::MarchaServicio marcha = plataforma::MarchaServicio::Detenido;
    plataforma::ConfiguracionServicio config;
    int consultasHastaCorrer = 0;   // status queries answered "starting" after a start
    int consultasHastaDetener = 0;  // status queries answered "stopping" after a stop
    bool noArranca = false;         // the start request fails
    int pendientes = 0;             // queries left before the state changes
    plataforma::MarchaServicio destino = plataforma::MarchaServicio::Detenido;
  };

  void Crear(const std::string& nombre) { Crear(nombre, Servicio()); }
  // Replaces a service of the same name whole, any change under way included.
  void Crear(const std::string& nombre, Servicio s) {
    const std::lock_guard lock(estado_->mu);
    estado_->servicios[nombre] = s;
  }
  void Borrar(const std::string& nombre) {
    const std::lock_guard lock(estado_->mu);
    estado_->servicios.erase(nombre);
  }
  // A copy of the service as it stands, if it exists.
  std::optional<Servicio> Ver(const std::string& nombre) const {
    // Looking at the service this way is not a status query, so it does not run down pendientes.
    const std::lock_guard lock(estado_->mu);
    auto it = estado_->servicios.find(nombre);
    if (it == estado_->servicios.end()) return std::nullopt;
    return it->second;
  }
  // The service must exist, or at() throws std::out_of_range. cambio runs with the lock held and
  // must not call back into this fake or its handles.
  void Cambiar(const std::string& nombre, const std::function<void(Servicio&)>& cambio) {
    const std::lock_guard lock(estado_->mu);
    cambio(estado_->servicios.at(nombre));
  }
  // The calls so far, and forgets them.
  std::vector<std::string> Llamadas() {
    const std::lock_guard lock(estado_->mu);
    return std::exchange(estado_->llamadas, {});
  }
  // Checked at each Conectar; connections already handed out go on working when it turns false.
  bool conectable = true;

  base::Resultado<std::unique_ptr<plataforma::ConexionServicios>> Conectar() override {
    if (!conectable) return {nullptr, base::NewError("OpenSCManagerW: acceso denegado (código 5)")};
    return {std::make_unique<Conexion>(estado_), {}};
  }

 private:
  struct Estado {
    std::mutex mu;
    std::map<std::string, Servicio> servicios;
    std::vector<std::string> llamadas;
  };

  class Abierto final : public plataforma::ServicioAjeno {
   public:
    Abierto(std::shared_ptr<Estado> e, std::string nombre) : e_(std::move(e)), nombre_(std::move(nombre)) {}
    base::Resultado<plataforma::MarchaServicio> Marcha() override {
      return con("Marcha", [](Servicio& s) -> base::Resultado<plataforma::MarchaServicio> {
        // The query that brings the countdown to zero already answers with the new state. With
        // pendientes at 2 after a start, the first query says Arrancando and the second Corriendo.
        if (s.pendientes > 0 && --s.pendientes == 0) s.marcha = s.destino;
        return {s.marcha, {}};
      });
    }
    base::Resultado<plataforma::ConfiguracionServicio> Configuracion() override {
      return con("Configuracion", [](Servicio& s) -> base::Resultado<plataforma::ConfiguracionServicio> {
        return {s.config, {}};
      });
    }
    base::Error PonerInicio(plataforma::InicioServicio inicio) override {
      return con("PonerInicio", [inicio](Servicio& s) {
        // Replaces the whole configuration, so the second field becomes false whatever it was.
        s.config = {inicio, false};
        return base::Error();
      });
    }
    base::Error Arrancar() override {
      return con("Arrancar", [this](Servicio& s) {
        // Tested before the state, so a service told not to start fails the request even when it
        // is running.
        if (s.noArranca) return base::Errorf("StartServiceW(%s): el servicio no arrancó (código 1053)", nombre_);
        // Succeeds without touching anything, so that a repeated start does not begin the
        // countdown again.
        if (s.marcha == plataforma::MarchaServicio::Corriendo || s.pendientes > 0) return base::Error();
        cambiar(s, plataforma::MarchaServicio::Arrancando, plataforma::MarchaServicio::Corriendo,
                s.consultasHastaCorrer);
        return base::Error();
      });
    }
    base::Error Parar() override {
      return con("Parar", [this](Servicio& s) {
        // A service still starting or already stopping is refused too, since only Corriendo can be
        // stopped.
        if (s.marcha != plataforma::MarchaServicio::Corriendo) {
          return base::Errorf("ControlService(%s, SERVICE_CONTROL_STOP): el servicio no está en marcha (código 1062)",
                              nombre_);
        }
        cambiar(s, plataforma::MarchaServicio::Deteniendose, plataforma::MarchaServicio::Detenido,
                s.consultasHastaDetener);
        return base::Error();
      });
    }

   private:
    // With no queries to wait for, the state is final at once and pendientes stays at 0; otherwise
    // entretanto shows until Marcha has counted down. The caller holds the lock.
    static void cambiar(Servicio& s, plataforma::MarchaServicio entretanto, plataforma::MarchaServicio destino,
                        int consultas) {
      s.destino = destino;
      s.pendientes = consultas;
      s.marcha = consultas > 0 ? entretanto : destino;
    }
    // Runs the call on the service, or fails as a service deleted meanwhile does.
    template <class F>
    auto con(const char* llamada, F f) -> decltype(f(std::declval<Servicio&>())) {
      const std::lock_guard lock(e_->mu);
      // Recorded before the lookup, so calls on a deleted service and calls that fail show up in
      // Llamadas as well.
      e_->llamadas.push_back(std::string(llamada) + " " + nombre_);
      auto it = e_->servicios.find(nombre_);
      if (it == e_->servicios.end()) {
        using R = decltype(f(std::declval<Servicio&>()));
        const base::Error err = base::Errorf("%s(%s): el servicio fue borrado (código 1072)", llamada, nombre_);
        // f may return a bare Error or a Resultado, and the failure has to be built in the same
        // type; if constexpr compiles just the branch that fits.
        if constexpr (std::is_same_v<R, base::Error>) {
          return err;
        } else {
          return R{{}, err};
        }
      }
      // f works on the stored service itself, under the lock, so it must not call another method
      // of the handle.
      return f(it->second);
    }
    std::shared_ptr<Estado> e_;
    std::string nombre_;
  };

  class Conexion final : public plataforma::ConexionServicios {
   public:
    explicit Conexion(std::shared_ptr<Estado> e) : e_(std::move(e)) {}
    base::Resultado<std::unique_ptr<plataforma::ServicioAjeno>> Abrir(std::string_view nombre) override {
      const std::lock_guard lock(e_->mu);
      if (!e_->servicios.contains(std::string(nombre))) {
        // Wrapping ErrServicioNoInstalado lets callers recognise this case by base::Is rather than
        // by its text.
        return {nullptr, base::Wrap(base::Sprintf("OpenServiceW(%s): el servicio no existe (código 1060)", nombre),
                                    {plataforma::ErrServicioNoInstalado})};
      }
      return {std::make_unique<Abierto>(e_, std::string(nombre)), {}};
    }

   private:
    std::shared_ptr<Estado> e_;
  };

  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace fakes
