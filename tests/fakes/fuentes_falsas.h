// The sources of one collection, all fakes: system facts, a clock, and WMI (whose delays run
// on that clock). Consulto tells whether a section asked WMI a query.
#pragma once

#include <algorithm>
#include <utility>

#include "collector/recolectar.h"
#include "fakes/reloj_falso.h"
#include "fakes/sistema_falso.h"
#include "fakes/wmi_falso.h"

namespace fakes {

struct FuentesFalsas {
  InfoSistemaFalsa sistema;
  RelojFalso reloj;
  WmiFalso wmi{&reloj};
  collector::Fuentes fuentes{sistema, reloj, wmi};

  bool Consulto(const plataforma::ConsultaWmi& consulta) const {
    return std::ranges::find(wmi.consultas, std::pair(consulta.espacio, consulta.Wql())) != wmi.consultas.end();
  }
};

}  // namespace fakes
