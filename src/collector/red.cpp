// Battery, network adapters and antivirus state.
#include <algorithm>
#include <map>

#include "base/texto.h"
#include "collector/consultas_wmi.h"
#include "collector/secciones.h"

namespace collector {
namespace {

using plataforma::FilaWmi;

// Codes with no case of their own, such as 0, 4 and 5, come out as DESCONOCIDO.
std::string estadoBateria(std::uint64_t estado) {
  switch (estado) {
    case 1: return "DESCARGANDO";
    case 2:
    case 3: return "CONECTADA";
    case 6:
    case 7:
    case 8:
    case 9: return "CARGANDO";
    default: return "DESCONOCIDO";
  }
}

// The first row's single unsigned column, when the query works and it is not 0.
std::optional<std::uint32_t> capacidadWmi(plataforma::Wmi& wmi, const plataforma::ConsultaWmi& consulta) {
  auto [filas, err] = wmi.Consultar(consulta);
  // A 0 counts as no answer, so a design capacity of 0 leaves the health unset instead of dividing
  // by it in LeerBateria.
  if (err || filas.empty() || filas[0].Natural(0) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(filas[0].Natural(0));
}

std::vector<std::string> textos(const FilaWmi& fila, std::size_t columna) {
  return fila.Get<std::vector<std::string>>(columna).value_or(std::vector<std::string>{});
}

}  // namespace

base::Resultado<std::optional<Bateria>> LeerBateria(Fuentes& f) {
  auto [filas, err] = f.wmi.Consultar(kConsultaBateria);
  if (err) return {std::nullopt, err};
  // No row means no battery, not a failure: no error line is added, and RecolectarCon leaves the
  // PC's type alone.
  if (filas.empty()) return {std::nullopt, {}};

  Bateria b;
  b.Estado = estadoBateria(filas[0].Natural(1));
  b.CargaPorcentaje = static_cast<std::uint16_t>(filas[0].Natural(0));
  b.CapacidadDisenoMWh = capacidadWmi(f.wmi, kConsultaCapacidadDiseno);
  b.CapacidadMaximaMWh = capacidadWmi(f.wmi, kConsultaCapacidadMaxima);
  if (b.CapacidadDisenoMWh && b.CapacidadMaximaMWh) {
    // 41234 of 50000 gives 82.468, which UnDecimal makes 82.5. A battery that holds more than its
    // design, such as 51000 of 50000, would give 102 and is capped at 100.
    const double h = static_cast<double>(*b.CapacidadMaximaMWh) / static_cast<double>(*b.CapacidadDisenoMWh) * 100;
    b.SaludPorcentaje = std::min(UnDecimal(h), 100.0);
  }
  b.Ciclos = capacidadWmi(f.wmi, kConsultaCiclos);
  return {b, {}};
}

base::Resultado<std::vector<Adaptador>> LeerRed(Fuentes& f) {
  auto [adaptadores, err] = f.wmi.Consultar(kConsultaAdaptadores);
  if (err) return {{}, err};

  // Whatever rows the configuration query gives are used; its error is not.
  const std::vector<FilaWmi> configuraciones = f.wmi.Consultar(kConsultaConfiguraciones).valor;
  // Joins adapters to their configuration by index. The map points into configuraciones, which
  // must stay unchanged while it is used; for a repeated index the last row wins.
  std::map<std::uint64_t, const FilaWmi*> porIndice;
  for (const FilaWmi& c : configuraciones) porIndice[c.Natural(kConfIndex)] = &c;

  std::vector<Adaptador> lista;
  const FilaWmi vacia;
  for (const FilaWmi& a : adaptadores) {
    auto it = porIndice.find(a.Natural(kIndex));
    const FilaWmi& conf = it == porIndice.end() ? vacia : *it->second;

    // Joined by a blank so that no word forms across the two names; the Bluetooth skip and the
    // wireless test below search the same text.
    const std::string busqueda = base::Minusculas(a.Texto(kName) + " " + a.Texto(kNetConnectionID));
    if (busqueda.find("bluetooth") != std::string::npos) continue;

    Adaptador ad;
    ad.Nombre = a.Texto(kNetConnectionID);
    if (ad.Nombre.empty()) ad.Nombre = a.Texto(kName);
    ad.MAC = conf.Texto(kConfMAC);
    if (ad.MAC.empty()) ad.MAC = a.Texto(kMACAddress);
    ad.IPs = textos(conf, kIPAddress);
    ad.Gateway = textos(conf, kDefaultIPGateway);
    ad.DNS = textos(conf, kDNSServerSearchOrder);
    ad.Conectado = a.Natural(kNetConnectionStatus) == 2;
    // Integer division from bits per second: 866700000 gives 866. An adapter that is not connected
    // gets 0 whatever speed its row holds.
    ad.VelocidadMbps = ad.Conectado ? a.Natural(kSpeed) / 1000000 : 0;
    for (std::string_view palabra : {"wi-fi", "wireless", "wlan", "802.11"}) {
      if (busqueda.find(palabra) != std::string::npos) ad.Inalambrico = true;
    }
    lista.push_back(std::move(ad));
  }
  return {std::move(lista), {}};
}

base::Error LeerSeguridad(Fuentes& f, Seguridad& seguridad) {
  auto [productos, err] = f.wmi.Consultar(kConsultaAntivirus);
  if (!err) {
    for (const FilaWmi& p : productos) {
      // Bits 12 to 15 of the state hold 1 when the product is enabled.
      const bool activo = (p.Natural(1) & 0xF000U) == 0x1000U;
      // The first product is held as a fallback until an enabled one replaces it and ends the
      // loop. A state of 0x61100 masks to 0x1000, enabled; 0x60100 masks to 0, not enabled.
      if (seguridad.AntivirusNombre.empty() || activo) {
        seguridad.AntivirusNombre = p.Texto(0);
        seguridad.AntivirusActivo = activo;
      }
      if (activo) break;
    }
  }

  auto [estados, errDefender] = f.wmi.Consultar(kConsultaDefender);
  if (!errDefender && !estados.empty()) {
    seguridad.ProteccionTiempoReal = estados[0].Booleano(0);
    seguridad.AntiguedadFirmasDias = static_cast<std::uint32_t>(estados[0].Natural(1));
  }

  // One antivirus name, or a protection value even if it is false, is enough to succeed. Otherwise
  // this one message replaces the errors of both queries.
  if (!seguridad.AntivirusNombre.empty() || seguridad.ProteccionTiempoReal) return {};
  return base::NewError("no se pudo leer el estado del antivirus");
}

}  // namespace collector
