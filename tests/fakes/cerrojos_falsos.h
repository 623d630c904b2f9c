#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/formato.h"
#include "plataforma/cerrojos.h"

namespace fakes {

// Machine-wide locks within one process: one per name, waited for in real time. A test can
// make a lock look held by another process for good (Ocupar): it is then refused at once, as
// if the whole wait had passed, and the wait asked for is recorded.
class CerrojosFalsos final : public plataforma::Cerrojos {
 public:
  base::Resultado<std::unique_ptr<plataforma::CerrojoTomado>> Tomar(std::string_view nombre,
                                                                    std::chrono::milliseconds espera) override {
    std::unique_lock lock(estado_->mu);
    estado_->esperas.push_back(espera);
    Cerrojo& c = estado_->cerrojos[std::string(nombre)];
    if (c.ocupadoPorOtro || !estado_->cv.wait_for(lock, espera, [&c] { return !c.tomado; })) {
      return {{}, base::Errorf("%s: %w", nombre, plataforma::ErrCerrojoOcupado)};
    }
    c.tomado = true;
    ++c.veces;
    return {std::make_unique<Tenencia>(estado_, std::string(nombre)), {}};
  }

  void Ocupar(const std::string& nombre) {
    const std::lock_guard lock(estado_->mu);
    estado_->cerrojos[nombre].ocupadoPorOtro = true;
  }
  // The other process lets go.
  void Liberar(const std::string& nombre) {
    {
      const std::lock_guard lock(estado_->mu);
      estado_->cerrojos[nombre].ocupadoPorOtro = false;
    }
    estado_->cv.notify_all();
  }
  // How many times the lock was taken, and whether it is held now.
  int Veces(const std::string& nombre) const {
    const std::lock_guard lock(estado_->mu);
    auto it = estado_->cerrojos.find(nombre);
    return it == estado_->cerrojos.end() ? 0 : it->second.veces;
  }
  bool Tomado(const std::string& nombre) const {
    const std::lock_guard lock(estado_->mu);
    auto it = estado_->cerrojos.find(nombre);
    return it != estado_->cerrojos.end() && it->second.tomado;
  }
  std::vector<std::chrono::milliseconds> Esperas() const {
    const std::lock_guard lock(estado_->mu);
    return estado_->esperas;
  }

 private:
  struct Cerrojo {
    bool tomado = false;
    bool ocupadoPorOtro = false;
    int veces = 0;
  };
  struct Estado {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, Cerrojo> cerrojos;
    std::vector<std::chrono::milliseconds> esperas;
  };
  class Tenencia final : public plataforma::CerrojoTomado {
   public:
    Tenencia(std::shared_ptr<Estado> estado, std::string nombre)
        : estado_(std::move(estado)), nombre_(std::move(nombre)) {}
    ~Tenencia() override {
      {
        const std::lock_guard lock(estado_->mu);
        estado_->cerrojos[nombre_].tomado = false;
      }
      estado_->cv.notify_all();
    }
    Tenencia(const Tenencia&) = delete;
    Tenencia& operator=(const Tenencia&) = delete;

   private:
    std::shared_ptr<Estado> estado_;
    std::string nombre_;
  };

  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace fakes
