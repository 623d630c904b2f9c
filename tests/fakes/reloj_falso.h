#pragma once

#include <mutex>

#include "base/reloj.h"

namespace fakes {

// A clock that stands still until told, whose waits return at once and move it forward,
// and whose local time is UTC shifted by a fixed offset. Avanzar moves both readings;
// Fijar sets the calendar clock only, as a change of the system time would.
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
  bool Dormir(std::stop_token token, base::Duracion d) const override {
    if (token.stop_requested()) return false;
    Avanzar(d);
    return true;
  }
  void Avanzar(base::Duracion d) const {
    const std::lock_guard lock(mu_);
    ahora_ = base::Instante::DesdeUnix(ahora_.unix, ahora_.nanos + d.count());
    monotono_ += d;
  }
  void Fijar(base::Instante i) {
    const std::lock_guard lock(mu_);
    ahora_ = i;
  }

 private:
  mutable std::mutex mu_;
  mutable base::Instante ahora_;
  mutable base::Duracion monotono_{};
  std::int64_t desfase_;
};

}  // namespace fakes
