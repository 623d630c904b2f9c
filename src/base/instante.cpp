/*
 * Converts between Unix seconds with nanoseconds, UTC calendar fields and RFC 3339 text.
 * Formatting splits the instant into fields and prints them; parsing collects fields, has
 * InstanteDesdeCivil check them, and then removes the zone offset. Day numbers use integer
 * arithmetic with floor division, so dates before 1970 follow the same path as later ones.
 */
#include "base/instante.h"

#include <array>
#include <cstdio>

#include "base/formato.h"

namespace base {
namespace {

constexpr std::int64_t kSegundosDia = 86400;
constexpr std::int32_t kNanosSegundo = 1'000'000'000;

// Rounds towards minus infinity, where C++ division truncates towards zero: -1 / 86400 is 0, but
// the result here is -1.
constexpr std::int64_t dividirAbajo(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool esBisiesto(std::int64_t anio) { return anio % 4 == 0 && (anio % 100 != 0 || anio % 400 == 0); }

int diasDelMes(std::int64_t anio, int mes) {
  static constexpr std::array<int, 12> kDias{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // mes indexes the table, so it must already be in 1..12.
  return mes == 2 && esBisiesto(anio) ? 29 : kDias[static_cast<std::size_t>(mes - 1)];
}

// Reads exactly n decimal digits at pos.
bool digitos(std::string_view s, std::size_t pos, std::size_t n, int& valor) {
  if (pos + n > s.size()) return false;
  valor = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    valor = valor * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Instante Instante::DesdeUnix(std::int64_t segundos, std::int64_t nanosegundos) {
  // The carry goes into the seconds first, because the next line overwrites nanosegundos. With (0,
  // -1) the carry is -1, giving second -1 and 999,999,999 nanoseconds.
  segundos += dividirAbajo(nanosegundos, kNanosSegundo);
  nanosegundos -= dividirAbajo(nanosegundos, kNanosSegundo) * kNanosSegundo;
  return Instante{segundos, static_cast<std::int32_t>(nanosegundos)};
}

// Howard Hinnant's days_from_civil / civil_from_days, valid for the whole proleptic
// Gregorian calendar.
std::int64_t DiasDesdeCivil(std::int64_t anio, int mes, int dia) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  anio -= mes <= 2 ? 1 : 0;
  const std::int64_t era = dividirAbajo(anio, 400);
  const std::int64_t anioDeEra = anio - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const std::int64_t diaDelAnio = (153 * (mes + (mes > 2 ? -3 : 9)) + 2) / 5 + dia - 1;
  const std::int64_t diaDeEra = anioDeEra * 365 + anioDeEra / 4 - anioDeEra / 100 + diaDelAnio;
  // 400 years hold 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01, so that date
  // yields 0.
  return era * 146097 + diaDeEra - 719468;
}

FechaHora CivilDesdeUnix(std::int64_t unix, std::int32_t nanos) {
  const std::int64_t dias = dividirAbajo(unix, kSegundosDia);
  // Floor division keeps this in 0..86399: unix -1 is day -1, second 86399, or 23:59:59.
  const std::int64_t segundosDelDia = unix - dias * kSegundosDia;
  const std::int64_t z = dias + 719468;
  const std::int64_t era = dividirAbajo(z, 146097);
  const std::int64_t diaDeEra = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is 145999
  // / 365 = 399; without the final term it would reach 400.
  const std::int64_t anioDeEra = (diaDeEra - diaDeEra / 1460 + diaDeEra / 36524 - diaDeEra / 146096) / 365;
  const std::int64_t diaDelAnio = diaDeEra - (365 * anioDeEra + anioDeEra / 4 - anioDeEra / 100);
  // Inverts the month formula: day 31 gives mp 1, which is April, and the next line makes it the
  // 1st.
  const std::int64_t mp = (5 * diaDelAnio + 2) / 153;
  FechaHora f;
  f.dia = static_cast<int>(diaDelAnio - (153 * mp + 2) / 5 + 1);
  f.mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  f.anio = anioDeEra + era * 400 + (f.mes <= 2 ? 1 : 0);
  f.hora = static_cast<int>(segundosDelDia / 3600);
  f.minuto = static_cast<int>(segundosDelDia % 3600 / 60);
  f.segundo = static_cast<int>(segundosDelDia % 60);
  f.nanos = nanos;
  return f;
}

Resultado<Instante> InstanteDesdeCivil(const FechaHora& f) {
  // The month is tested before diasDelMes uses it as an index. Second 60 is refused, so leap
  // seconds are not accepted.
  if (f.mes < 1 || f.mes > 12 || f.dia < 1 || f.dia > diasDelMes(f.anio, f.mes) || f.hora < 0 || f.hora > 23 ||
      f.minuto < 0 || f.minuto > 59 || f.segundo < 0 || f.segundo > 59 || f.nanos < 0 || f.nanos >= kNanosSegundo) {
    return {{}, NewError("fecha fuera de rango")};
  }
  const std::int64_t unix =
      DiasDesdeCivil(f.anio, f.mes, f.dia) * kSegundosDia + f.hora * 3600LL + f.minuto * 60LL + f.segundo;
  return {Instante{unix, f.nanos}, {}};
}

std::string FormatearRFC3339(Instante instante) {
  const FechaHora f = CivilDesdeUnix(instante.unix, instante.nanos);
  std::string s = Sprintf("%04d-%02d-%02dT%02d:%02d:%02d", f.anio, f.mes, f.dia, f.hora, f.minuto, f.segundo);
  // A non-zero value guarantees a digit other than 0, so the trimming loop stops in time:
  // 50,000,000 becomes "050000000", then "05".
  if (f.nanos != 0) {
    std::string fraccion = Sprintf("%09d", f.nanos);
    while (fraccion.back() == '0') fraccion.pop_back();
    s += '.';
    s += fraccion;
  }
  s += 'Z';
  return s;
}

Resultado<Instante> ParsearRFC3339(std::string_view s) {
  const Error malo = Errorf("instante RFC 3339 no válido: %q", s);
  FechaHora f;
  int anio = 0;
  // The length test comes before the direct indexing; 20 is the 19 characters of date and time
  // plus at least one for the zone.
  if (!digitos(s, 0, 4, anio) || s.size() < 20 || s[4] != '-' || !digitos(s, 5, 2, f.mes) || s[7] != '-' ||
      !digitos(s, 8, 2, f.dia) || (s[10] != 'T' && s[10] != 't') || !digitos(s, 11, 2, f.hora) || s[13] != ':' ||
      !digitos(s, 14, 2, f.minuto) || s[16] != ':' || !digitos(s, 17, 2, f.segundo)) {
    return {{}, malo};
  }
  f.anio = anio;
  std::size_t pos = 19;
  if (s[pos] == '.') {
    ++pos;
    const std::size_t inicio = pos;
    std::int32_t escala = kNanosSegundo;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Each digit weighs a tenth of the one before: ".5" adds 5 * 100,000,000. After nine digits
      // escala is 1, and further digits are skipped without rounding.
      if (escala > 1) {
        escala /= 10;
        f.nanos += (s[pos] - '0') * escala;
      }
      ++pos;
    }
    if (pos == inicio) return {{}, malo};
  }
  std::int64_t desfase = 0;
  // The zone must end the text: a single letter, or exactly six characters such as "+02:00".
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
    desfase = 0;
  } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
    int horas = 0;
    int minutos = 0;
    if (!digitos(s, pos + 1, 2, horas) || !digitos(s, pos + 4, 2, minutos) || horas > 23 || minutos > 59) {
      return {{}, malo};
    }
    desfase = (horas * 3600LL + minutos * 60LL) * (s[pos] == '-' ? -1 : 1);
  } else {
    return {{}, malo};
  }
  auto [instante, err] = InstanteDesdeCivil(f);
  if (err) return {{}, malo};
  // Local time is ahead of UTC for a positive offset, hence the subtraction: 13:00+02:00 becomes
  // 11:00Z.
  instante.unix -= desfase;
  return {instante, {}};
}

}  // namespace base
