/*
 * Takes calendar time from the system clock and spans from the steady one, and waits by looping
 * over a wake-up object subscribed to the stop token and the signal. Duration arithmetic
 * saturates, because a wrapped sum would turn a very long wait into one already over.
 */
#include "base/reloj.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace base {

Instante RelojSistema::Ahora() const {
  const auto desdeEpoca = std::chrono::system_clock::now().time_since_epoch();
  return Instante::DesdeUnix(0, std::chrono::duration_cast<std::chrono::nanoseconds>(desdeEpoca).count());
}

Duracion RelojSistema::Monotono() const { return std::chrono::steady_clock::now().time_since_epoch(); }

FechaHora RelojSistema::Local(Instante instante) const {
  const auto segundos = static_cast<std::time_t>(instante.unix);
  std::tm tm{};
#ifdef _WIN32
  const bool ok = localtime_s(&tm, &segundos) == 0;
#else
  const bool ok = localtime_r(&segundos, &tm) != nullptr;
#endif
  if (!ok) return CivilDesdeUnix(instante.unix, instante.nanos);  // no time zone data: UTC
  FechaHora f;
  f.anio = tm.tm_year + 1900LL;
  f.mes = tm.tm_mon + 1;
  f.dia = tm.tm_mday;
  f.hora = tm.tm_hour;
  f.minuto = tm.tm_min;
  f.segundo = tm.tm_sec;
  f.nanos = instante.nanos;
  return f;
}

FinEspera RelojSistema::Esperar(std::stop_token token, Duracion duracion, Senal* senal) const {
  using std::chrono::steady_clock;
  const steady_clock::time_point ahora = steady_clock::now();
  std::optional<steady_clock::time_point> limite;
  // A duration that would overflow the time point gets no limit, which is also how kSinLimite
  // waits for ever. A negative one becomes zero, so its limit has passed at the first check.
  if (duracion < steady_clock::time_point::max() - ahora) limite = ahora + std::max(duracion, Duracion::zero());
  Despertador despertador;
  // Declared after despertador so that it is destroyed first, while the object it wakes still
  // exists.
  const Suscripcion suscripcion(token, senal, despertador);
  for (;;) {
    if (token.stop_requested()) return FinEspera::Detenida;
    if (senal != nullptr && senal->Tomar()) return FinEspera::Senal;
    if (limite && steady_clock::now() >= *limite) return FinEspera::Plazo;
    despertador.Esperar(limite);
    // Rearming comes before the checks at the top, so a wake-up cleared here is still noticed
    // through its token or signal.
    despertador.Rearmar();
  }
}

Duracion Segundos(std::int64_t segundos) {
  // Whole seconds that fit in 64-bit nanoseconds: 9,223,372,036, about 292 years.
  constexpr std::int64_t kMax = Duracion::max().count() / 1'000'000'000;
  if (segundos > kMax) return Duracion::max();
  if (segundos < -kMax) return Duracion::min();
  return std::chrono::seconds(segundos);
}

Duracion Sumar(Duracion a, Duracion b) {
  // Testing against max - b avoids the overflow being looked for: a = max - 5 with b = 10 exceeds
  // max - 10, so the result is max.
  if (b > Duracion::zero() && a > Duracion::max() - b) return Duracion::max();
  if (b < Duracion::zero() && a < Duracion::min() - b) return Duracion::min();
  return a + b;
}

}  // namespace base
