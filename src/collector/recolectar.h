// The collection driver: builds one report by running the sections one after another. A
// section that fails, or faults, leaves a line in Errores and the driver goes on.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/reloj.h"
#include "collector/impresoras_red.h"
#include "collector/reporte.h"
#include "plataforma/registro.h"
#include "plataforma/sistema.h"
#include "plataforma/wmi.h"

namespace collector {

// What the sections read from.
struct Fuentes {
  plataforma::InfoSistema& sistema;
  const base::Reloj& reloj;
  plataforma::Wmi& wmi;
  plataforma::Registro* registro = nullptr;  // impresoras (WSD devices)
  RedImpresoras redImpresoras;               // the printers' own answers over IPP and SNMP
};

// One section: its name (the prefix of its error lines) and what it fills in the report.
struct Seccion {
  std::string_view nombre;
  std::function<base::Error(Reporte&)> leer;
};

// The sections of a report, in order, reading from fuentes (which must outlive them).
std::vector<Seccion> Secciones(Fuentes& fuentes);

// Builds a report with the given sections. Never fails: failures end up in Errores.
Reporte RecolectarCon(Fuentes& fuentes, std::string_view versionAgente, std::span<const Seccion> secciones);

// Builds the full report.
Reporte Recolectar(Fuentes& fuentes, std::string_view versionAgente);

}  // namespace collector
