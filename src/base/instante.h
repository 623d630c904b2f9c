// An instant in UTC with nanosecond precision whose range reaches back to the year 1, so
// that the "zero" instant (0001-01-01T00:00:00Z) is an ordinary value (a 64-bit count of
// nanoseconds cannot hold it).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
inline constexpr std::int64_t kSegundosAnio1HastaUnix = 62135596800;

struct Instante {
  std::int64_t unix = -kSegundosAnio1HastaUnix;  // whole seconds since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;                        // 0 .. 999,999,999

  static Instante DesdeUnix(std::int64_t segundos, std::int64_t nanosegundos = 0);
  bool EsCero() const { return unix == -kSegundosAnio1HastaUnix && nanos == 0; }

  auto operator<=>(const Instante&) const = default;
};

// A calendar date and time of day, with the instant's nanoseconds.
struct FechaHora {
  std::int64_t anio = 1;
  int mes = 1;   // 1..12
  int dia = 1;   // 1..31
  int hora = 0;  // 0..23
  int minuto = 0;
  int segundo = 0;
  std::int32_t nanos = 0;
};

// Days from 1970-01-01 for a proleptic Gregorian date, and back.
std::int64_t DiasDesdeCivil(std::int64_t anio, int mes, int dia);
FechaHora CivilDesdeUnix(std::int64_t unix, std::int32_t nanos = 0);
// The instant of a calendar date and time read in UTC (fields out of range are rejected).
Resultado<Instante> InstanteDesdeCivil(const FechaHora& fecha);

// RFC 3339 in UTC: "2024-05-01T13:04:05.5Z"; up to nine fraction digits, trailing zeros
// dropped and no fraction at all when it is zero.
std::string FormatearRFC3339(Instante instante);

// Reads RFC 3339 text with "Z" or a numeric offset and any number of fraction digits (up to
// nine are kept). Returns the instant in UTC.
Resultado<Instante> ParsearRFC3339(std::string_view texto);

}  // namespace base
