// Time comes from an injectable clock: "now", a monotonic reading for spans and deadlines,
// the local calendar time for log lines, and waits. Tests hand in a fake clock whose time
// moves only when the test moves it (tests/fakes/reloj_falso.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "base/espera.h"
#include "base/instante.h"

namespace base {

using Duracion = std::chrono::nanoseconds;

// Waits without a time limit.
inline constexpr Duracion kSinLimite = Duracion::max();

// Sums that stop at the largest and smallest durations instead of wrapping round: numbers
// from outside (a server's interval or remaining time) can be anything.
Duracion Segundos(std::int64_t segundos);
Duracion Sumar(Duracion a, Duracion b);

// How a wait ended. When several are true at once, a stop comes first, then the signal.
enum class FinEspera { Plazo, Senal, Detenida };

class Reloj {
 public:
  virtual ~Reloj() = default;
  // The current instant (UTC), for what is written: file names, dates, log lines.
  virtual Instante Ahora() const = 0;
  // Time since an arbitrary origin, never set back or forward with the calendar clock: for
  // measuring spans and deadlines.
  virtual Duracion Monotono() const = 0;
  // The local calendar date and time of an instant, for people to read.
  virtual FechaHora Local(Instante instante) const = 0;
  // Waits until the duration has passed on the monotonic scale (kSinLimite: never), the
  // signal is raised (none: nullptr), or the token's stop is requested. A duration of zero
  // or less only looks at the stop and the signal.
  virtual FinEspera Esperar(std::stop_token token, Duracion duracion, Senal* senal) const = 0;

  // A wait without a signal: true when the whole duration passed, false when stopped.
  bool Dormir(std::stop_token token, Duracion duracion) const {
    return Esperar(std::move(token), duracion, nullptr) == FinEspera::Plazo;
  }
};

// The machine's clock and time zone.
class RelojSistema final : public Reloj {
 public:
  Instante Ahora() const override;
  Duracion Monotono() const override;
  FechaHora Local(Instante instante) const override;
  FinEspera Esperar(std::stop_token token, Duracion duracion, Senal* senal) const override;
};

}  // namespace base
