// The collection driver: builds one report by running the sections one after another. A
// section that fails, or faults, leaves a line in Errores and the driver goes on.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "base/error.h"
#include "base/reloj.h"
#include "collector/impresoras_red.h"
#include "collector/reporte.h"
#include "plataforma/registro.h"
#include "plataforma/sistema.h"
#include "plataforma/wmi.h"

namespace collector {

// The time one report may take. A healthy collection under Wine takes about 1.6 s (one
// second of it is the processor sample), the whole "collect" process 1.5 to 3 s
// (scripts/bench-collect.sh on a loaded two-core machine); on Windows slow providers add
// seconds, and a silent network printer up to its own 12 s. Two minutes is far above that,
// yet it bounds how long a stalled WMI holds the collection lock that every link waits on:
// a hung WMI service costs the first report one connection bound (30 s, see
// plataforma/windows/wmi_windows.h) and the next ones nothing while it stays hung, and
// providers that hang one after another cost no more than this.
inline constexpr std::chrono::seconds kPresupuestoRecoleccion{120};

// Why a section was not run, or a query not asked: the collection's time was up.
extern const base::Error& ErrRecoleccionAgotada;
// Why a section was not run, or a query not asked: the collection was told to stop.
extern const base::Error& ErrRecoleccionDetenida;

// What the sections read from.
struct Fuentes {
  plataforma::InfoSistema& sistema;
  const base::Reloj& reloj;
  plataforma::Wmi& wmi;
  plataforma::Registro* registro = nullptr;  // impresoras (WSD devices)
  RedImpresoras redImpresoras;               // the printers' own answers over IPP and SNMP
  // When the collection stops asking, on reloj's Monotono() scale: a section whose turn
  // comes later is not run, and the network printers are not waited for past it. Nothing
  // for no limit. Recolectar sets it kPresupuestoRecoleccion after its start, unless it is
  // earlier already.
  std::optional<base::Duracion> limite = std::nullopt;
  // A stop asks for nothing more: the sections not yet run are not run, no WMI query is
  // asked and the network printers are not waited for. The report is then incomplete, and
  // whoever stopped it throws it away.
  std::stop_token parar = {};
};

// One section: its name (the prefix of its error lines) and what it fills in the report.
struct Seccion {
  std::string_view nombre;
  std::function<base::Error(Reporte&)> leer;
};

// The sections of a report, in order, reading from fuentes (which must outlive them).
std::vector<Seccion> Secciones(Fuentes& fuentes);

// Builds a report with the given sections, up to fuentes.limite or the stop. Never fails:
// failures, and the sections left for lack of time or by the stop, end up in Errores.
Reporte RecolectarCon(Fuentes& fuentes, std::string_view versionAgente, std::span<const Seccion> secciones);

// Builds the full report within kPresupuestoRecoleccion; no WMI query waits past it.
Reporte Recolectar(Fuentes& fuentes, std::string_view versionAgente);

}  // namespace collector
