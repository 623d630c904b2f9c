#pragma once

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "base/reloj.h"

namespace fakes {

// A clock whose time moves only when the test moves it, and whose local time is UTC shifted
// by a fixed offset. Avanzar moves both readings; Fijar sets the calendar clock only, as a
// change of the system time would.
//
// Its waits block until Avanzar reaches their time, their signal is raised or their stop is
// requested. Parados tells how many waits are blocked with nothing pending, so that a test of
// several tasks moves time only once all of them have come to rest, and never sleeps itself.
class RelojFalso final : public base::Reloj {
 public:
  explicit RelojFalso(base::Instante ahora = base::Instante::DesdeUnix(1'700'000'000), std::int64_t desfaseLocal = 0)
      : ahora_(ahora), desfase_(desfaseLocal) {}

  base::Instante Ahora() const override {
    const std::lock_guard lock(mu_);
    return ahora_;
  }
  base::Duracion Monotono() const override {
    const std::lock_guard lock(mu_);
    return monotono_;
  }
  base::FechaHora Local(base::Instante i) const override { return base::CivilDesdeUnix(i.unix + desfase_, i.nanos); }

  base::FinEspera Esperar(std::stop_token token, base::Duracion d, base::Senal* senal) const override {
    if (solo_ && d != base::kSinLimite) {
      if (token.stop_requested()) return base::FinEspera::Detenida;
      if (senal != nullptr && senal->Tomar()) return base::FinEspera::Senal;
      Avanzar(std::max(d, base::Duracion::zero()));
      return base::FinEspera::Plazo;
    }
    base::Despertador despertador;
    const base::Suscripcion suscripcion(token, senal, despertador);
    std::optional<base::Duracion> limite;
    if (d != base::kSinLimite) limite = base::Sumar(Monotono(), std::max(d, base::Duracion::zero()));
    for (;;) {
      if (token.stop_requested()) return base::FinEspera::Detenida;
      if (senal != nullptr && senal->Tomar()) return base::FinEspera::Senal;
      std::list<Parado>::iterator yo;
      {
        const std::lock_guard lock(mu_);
        if (limite && monotono_ >= *limite) return base::FinEspera::Plazo;
        yo = parados_.insert(parados_.end(), Parado{&despertador, limite});
      }
      despertador.Esperar(std::nullopt);
      // Out of the list and the wake-up taken in one step: Parados never counts this wait
      // between its wake-up and its next look.
      const std::lock_guard lock(mu_);
      parados_.erase(yo);
      despertador.Rearmar();
    }
  }

  // Moves both readings forward and wakes the waits whose time has come.
  void Avanzar(base::Duracion d) const {
    const std::lock_guard lock(mu_);
    ahora_ = base::Instante::DesdeUnix(ahora_.unix, ahora_.nanos + d.count());
    monotono_ += d;
    for (const Parado& p : parados_) {
      if (p.limite && *p.limite <= monotono_) p.despertador->Despertar();
    }
  }
  // The earliest time a blocked wait waits for, if any.
  std::optional<base::Duracion> Proximo() const {
    const std::lock_guard lock(mu_);
    std::optional<base::Duracion> proximo;
    for (const Parado& p : parados_) {
      if (p.limite && !p.despertador->Pendiente()) proximo = std::min(proximo.value_or(*p.limite), *p.limite);
    }
    return proximo;
  }
  // Moves forward to Proximo(), and says how far that was (zero when there is none).
  base::Duracion AvanzarAlProximo() const {
    const std::optional<base::Duracion> proximo = Proximo();
    if (!proximo) return base::Duracion::zero();
    const base::Duracion paso = std::max(*proximo - Monotono(), base::Duracion::zero());
    Avanzar(paso);
    return paso;
  }
  // Moves forward to t on the monotonic reading one blocked wait's time after the other,
  // calling enReposo after each step (to let the woken tasks come to rest).
  template <class F>
  void AvanzarHasta(base::Duracion t, F enReposo) const {
    while (Monotono() < t) {
      const std::optional<base::Duracion> proximo = Proximo();
      Avanzar(std::min(proximo.value_or(t), t) - Monotono());
      enReposo();
    }
  }
  void Fijar(base::Instante i) {
    const std::lock_guard lock(mu_);
    ahora_ = i;
  }
  // For code that runs on one thread: a timed wait moves time itself to its end, at once.
  void AvanzarSolo() { solo_ = true; }

  // How many waits are blocked with no wake-up pending.
  std::size_t Parados() const {
    const std::lock_guard lock(mu_);
    return static_cast<std::size_t>(
        std::count_if(parados_.begin(), parados_.end(), [](const Parado& p) { return !p.despertador->Pendiente(); }));
  }
  // Waits in real time until exactly n waits are blocked. False after a minute: a test whose
  // tasks never come to rest fails instead of hanging.
  bool EsperarParados(std::size_t n) const {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Parados() != n) {
      if (std::chrono::steady_clock::now() > hasta) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

 private:
  struct Parado {
    base::Despertador* despertador;
    std::optional<base::Duracion> limite;  // on the monotonic reading; none: no time limit
  };

  mutable std::mutex mu_;
  mutable base::Instante ahora_;
  mutable base::Duracion monotono_{};
  mutable std::list<Parado> parados_;
  std::int64_t desfase_;
  bool solo_ = false;
};

}  // namespace fakes
