#include "base/reloj.h"

#include <ctime>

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

bool RelojSistema::Dormir(std::stop_token token, Duracion duracion) const {
  return base::Dormir(std::move(token), duracion);
}

bool Dormir(std::stop_token token, Duracion duracion) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // Nothing notifies cv: it wakes only when the stop is requested or the time is up.
  cv.wait_for(lock, token, duracion, [] { return false; });
  return !token.stop_requested();
}

}  // namespace base
