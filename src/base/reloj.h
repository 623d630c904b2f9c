// Time comes from an injectable clock: "now", the local calendar time for log lines, and
// waits. Tests hand in a fake clock whose waits return at once and move its time forward.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "base/instante.h"

namespace base {

using Duracion = std::chrono::nanoseconds;

class Reloj {
 public:
  virtual ~Reloj() = default;
  // The current instant (UTC).
  virtual Instante Ahora() const = 0;
  // Time since an arbitrary origin, never set back or forward with the calendar clock: for
  // measuring spans and deadlines.
  virtual Duracion Monotono() const = 0;
  // The local calendar date and time of an instant, for people to read.
  virtual FechaHora Local(Instante instante) const = 0;
  // Waits for the duration; returns false at once when the token's stop is requested
  // (before or during the wait), true when the whole duration passed.
  virtual bool Dormir(std::stop_token token, Duracion duracion) const = 0;
};

// The machine's clock and time zone.
class RelojSistema final : public Reloj {
 public:
  Instante Ahora() const override;
  Duracion Monotono() const override;
  FechaHora Local(Instante instante) const override;
  bool Dormir(std::stop_token token, Duracion duracion) const override;
};

// A cancellable wait in real time: false when stopped, true when the duration passed.
bool Dormir(std::stop_token token, Duracion duracion);

}  // namespace base
