// The sections that read the PC through WMI and the system information, and the small text
// and number rules they share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/instante.h"
#include "collector/recolectar.h"
#include "collector/reporte.h"

namespace collector {

// Record sections: they fill the report's own record and fail only when their first source
// fails; whatever they filled before stays.
base::Error LeerEquipo(Fuentes& f, Equipo& equipo);
base::Error LeerSistema(Fuentes& f, Sistema& sistema);
base::Error LeerCpu(Fuentes& f, CPU& cpu);
base::Error LeerMemoria(Fuentes& f, Memoria& memoria);
base::Error LeerSeguridad(Fuentes& f, Seguridad& seguridad);

// Value sections: the value is kept whether or not an error comes with it.
base::Resultado<std::vector<Disco>> LeerDiscos(Fuentes& f);
base::Resultado<std::vector<Volumen>> LeerVolumenes(Fuentes& f);
base::Resultado<std::optional<Bateria>> LeerBateria(Fuentes& f);
base::Resultado<std::vector<Adaptador>> LeerRed(Fuentes& f);

// Drops leading and trailing NUL characters and Unicode white space, in any mix.
std::string Limpiar(std::string_view texto);
// The cleaned serial number, or empty text when it is one of the placeholders firmware
// leaves ("To Be Filled By O.E.M.", "0", ...).
std::string SerieValida(std::string_view texto);
// Null for the zero instant or a year before 1990; otherwise the instant in UTC.
std::optional<base::Instante> FechaOpcional(const base::Instante& instante);
// A value to one decimal: the integer part of x * 10 + 0.5, divided by 10.
double UnDecimal(double x);
// A value for a double-quoted WQL string: backslashes doubled, then quotes escaped.
std::string EscaparWql(std::string_view texto);

// A QuickFixEngineering date: month/day/year, month and day of one or two digits, a
// four-digit year; midnight UTC.
std::optional<base::Instante> FechaRevision(std::string_view texto);

}  // namespace collector
