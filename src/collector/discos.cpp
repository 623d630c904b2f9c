// Physical disks with their reliability counters, and mounted volumes.
#include <algorithm>
#include <map>

#include "base/formato.h"
#include "base/texto.h"
#include "collector/consultas_wmi.h"
#include "collector/secciones.h"

namespace collector {
namespace {

using plataforma::FilaWmi;

std::string palabraBus(std::uint64_t bus) {
  switch (bus) {
    case 7: return "USB";
    case 10: return "SAS";
    case 11: return "SATA";
    case 17: return "NVME";
    default: return "OTRO";
  }
}

// bus is the word from palabraBus, not the number. It decides only when the medium is neither 3
// nor 4: medium 0 on bus 17 gives "NVME" and so "SSD", while medium 0 on SATA stays "DESCONOCIDO".
std::string palabraMedio(std::uint64_t medio, std::string_view bus) {
  if (medio == 3) return "HDD";
  if (medio == 4) return "SSD";
  return bus == "NVME" ? "SSD" : "DESCONOCIDO";
}

std::string palabraSalud(std::uint64_t salud) {
  switch (salud) {
    case 0: return "SALUDABLE";
    case 1: return "ADVERTENCIA";
    case 2: return "CRITICO";
    default: return "DESCONOCIDO";
  }
}

// The serial without trailing dots and blanks (firmware pads some with either).
std::string serieDisco(std::string_view texto) {
  std::string serie = Limpiar(texto);
  while (!serie.empty() && (serie.back() == '.' || serie.back() == ' ')) serie.pop_back();
  // Dots inside the serial stay: "AB.12. ." becomes "AB.12". A serial made only of dots ends up
  // empty.
  return serie;
}

// Needs disco.Tipo already set, since wear is taken only for an SSD. A temperature or hour count
// of 0 is treated as not reported and leaves its field alone, whereas 0 read errors is stored as a
// value.
void ponerContadores(Disco& disco, const FilaWmi& c) {
  if (const std::uint64_t t = c.Natural(kTemperature); t > 0) disco.TemperaturaC = static_cast<std::int64_t>(t);
  if (disco.Tipo == "SSD") disco.DesgastePorcentaje = static_cast<std::int64_t>(c.Natural(kWear));
  if (const std::uint64_t h = c.Natural(kPowerOnHours); h > 0) disco.HorasEncendido = h;
  disco.ErroresLectura = c.Natural(kReadErrorsTotal);
}

std::string unir(const std::vector<std::string>& partes, std::string_view separador) {
  std::string texto;
  for (std::size_t i = 0; i < partes.size(); ++i) {
    if (i > 0) texto += separador;
    texto += partes[i];
  }
  return texto;
}

}  // namespace

// Fits text between double quotes only; single quotes pass unchanged. Working in one pass keeps
// the added backslashes from being escaped again.
std::string EscaparWql(std::string_view texto) {
  std::string escapado;
  for (const char c : texto) {
    if (c == '\\') {
      escapado += "\\\\";
    } else if (c == '"') {
      escapado += "\\\"";
    } else {
      escapado += c;
    }
  }
  return escapado;
}

// Only a failed disk query leaves the list empty. Counter problems are gathered and returned as an
// error together with the full list, so a caller must not discard the list because an error is
// set.
base::Resultado<std::vector<Disco>> LeerDiscos(Fuentes& f) {
  auto [discos, err] = f.wmi.Consultar(kConsultaDiscos);
  if (err) return {{}, err};

  std::vector<std::string> problemas;
  auto [contadores, errContadores] = f.wmi.Consultar(kConsultaContadores);
  std::map<std::string, const FilaWmi*, std::less<>> porDispositivo;
  if (errContadores) {
    problemas.push_back(base::Sprintf("contadores: %v", errContadores));
    contadores.clear();
  } else {
    // The map points into contadores, which must not change from here on. If a DeviceId repeats,
    // the last row wins.
    for (const FilaWmi& c : contadores) porDispositivo[c.Texto(kContDeviceId)] = &c;
  }

  std::vector<Disco> lista;
  for (const FilaWmi& d : discos) {
    Disco disco;
    disco.Modelo = Limpiar(d.Texto(kFriendlyName));
    disco.NumeroSerie = serieDisco(d.Texto(kSerialNumber));
    disco.Bus = palabraBus(d.Natural(kBusType));
    disco.Tipo = palabraMedio(d.Natural(kMediaType), disco.Bus);
    disco.TamanoBytes = d.Natural(kSize);
    disco.Salud = palabraSalud(d.Natural(kHealthStatus));

    const std::string dispositivo = d.Texto(kDeviceId);
    std::vector<FilaWmi> asociados;  // keeps the associated row alive while it is used
    const FilaWmi* propios = nullptr;
    if (const std::string objeto = d.Texto(kObjectId); !objeto.empty()) {
      // The association is the first choice because it ties the counters to this very disk. An
      // error here is noted, but the lookup by DeviceId below still runs.
      auto [filas, errAsociacion] =
          f.wmi.Consultar(kConsultaContadores.espacio, WqlContadoresDeDisco(objeto), kConsultaContadores.columnas);
      if (errAsociacion) {
        problemas.push_back(base::Sprintf("asociación %s: %v", dispositivo, errAsociacion));
      } else if (!filas.empty()) {
        asociados = std::move(filas);
        propios = &asociados[0];
      }
    }
    if (propios == nullptr) {
      if (auto it = porDispositivo.find(dispositivo); it != porDispositivo.end()) {
        // With one disk and one counter row they are paired even if their ids differ, say disk "0"
        // and a row with an empty DeviceId.
        propios = it->second;
      } else if (discos.size() == 1 && contadores.size() == 1) {
        propios = &contadores[0];
      }
    }
    if (propios != nullptr) {
      ponerContadores(disco, *propios);
    } else {
      std::vector<std::string> ids;
      ids.reserve(contadores.size());
      for (const FilaWmi& c : contadores) ids.push_back(c.Texto(kContDeviceId));
      // For disk 0 with rows 1 and 2 this reads "disco 0 sin contadores (contadores: [1 2])",
      // which shows the ids that failed to match.
      problemas.push_back(
          base::Sprintf("disco %s sin contadores (contadores: %s)", dispositivo, "[" + unir(ids, " ") + "]"));
    }
    lista.push_back(std::move(disco));
  }
  if (problemas.empty()) return {std::move(lista), {}};
  return {std::move(lista), base::NewError(unir(problemas, "; "))};
}

base::Resultado<std::vector<Volumen>> LeerVolumenes(Fuentes& f) {
  auto [particiones, err] = f.sistema.Particiones();
  if (err) return {{}, err};
  std::vector<Volumen> volumenes;
  for (const plataforma::Particion& p : particiones) {
    // Optical media are not volumes the customer fills.
    if (p.sistemaArchivos.empty() || base::IgualSinMayusculas(p.sistemaArchivos, "CDFS") ||
        base::IgualSinMayusculas(p.sistemaArchivos, "UDF")) {
      continue;
    }
    auto [uso, errUso] = f.sistema.Uso(p.puntoMontaje);
    // A drive whose usage cannot be read, or that reports no capacity, is left out without failing
    // the rest.
    if (errUso || uso.totalBytes == 0) continue;
    volumenes.push_back(
        {p.puntoMontaje, p.sistemaArchivos, uso.totalBytes, uso.libreBytes, UnDecimal(uso.usoPorcentaje)});
  }
  // Makes the order independent of the one Particiones returns.
  std::ranges::sort(volumenes, {}, &Volumen::Unidad);
  return {std::move(volumenes), {}};
}

}  // namespace collector
