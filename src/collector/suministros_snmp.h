// A printer's supplies from the Printer MIB (RFC 3805) over SNMP: prtMarkerSuppliesTable and
// prtMarkerColorantValue, walked column by column in as few requests as the agent allows
// (GETBULK over v2c; GETNEXT where GETBULK is not answered, or answered wrongly, and for
// agents that speak only v1). The agent asks for them only when IPP gave no supplies.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "collector/reporte.h"
#include "collector/snmp.h"
#include "plataforma/udp.h"

namespace collector {

inline constexpr std::string_view kOidTablaSuministros = "1.3.6.1.2.1.43.11.1.1";  // prtMarkerSuppliesEntry
inline constexpr std::string_view kOidColorantes = "1.3.6.1.2.1.43.12.1.1.4";      // prtMarkerColorantValue

// Rows past this many in one column are not read: a table that long is an agent's fault.
inline constexpr std::size_t kMaxFilasSuministros = 256;
// Rows asked for in one GETBULK.
inline constexpr std::int32_t kRepeticionesSuministros = 16;

// A walked column's bindings, in the order the agent gave them, under the column's OID.
using TablaSNMP = std::map<std::string, std::vector<VinculoSNMP>>;

// The IPP keyword of a prtMarkerSuppliesType value ("toner", "waste-toner", "opc", ...);
// values the MIB does not list are "other".
std::string TipoSuministroIpp(std::int64_t tipo);

// The level in percent of the maximum, rounded down and at most 100, when both are usable;
// else what the MIB's values mean in IPP's terms (-1 other, -2 unknown, -3 some left).
std::int64_t NivelSuministro(std::optional<std::int64_t> nivel, std::optional<std::int64_t> maximo,
                             std::optional<std::int64_t> unidad);

// A text as a printer sends it: padding of NULs and blanks trimmed, and bytes that are not
// UTF-8 read as Windows-1252, the legacy character set of office printers.
std::string TextoSnmp(std::string_view bytes);

// The walked table's rows as supplies, in the table's order.
std::vector<Tinta> TintasDeTabla(const TablaSNMP& tabla);

// What one reading of the supplies cost, for the benchmark.
struct LecturaSuministros {
  std::vector<Tinta> tintas;
  int pedidos = 0;  // requests answered (round trips)
  int envios = 0;   // datagrams sent, repetitions included
  bool getBulk = false;
};

// Walks the supplies of the printer at direccion and makes them Tintas. version is kSnmpV2c
// for an agent that answered the v2c query, kSnmpV1 for one that did not (it is asked once
// in v1: silence means it speaks neither). Nothing is sent after limite; a walk that cannot
// end by then, or whose requests go unanswered, gives an error rather than half a table.
base::Resultado<LecturaSuministros> SnmpSuministros(plataforma::Udp& udp, std::string_view direccion,
                                                    const AjustesSNMP& ajustes, int version,
                                                    std::chrono::steady_clock::time_point limite);

}  // namespace collector
