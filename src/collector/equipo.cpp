// Machine, operating system, processor and memory; and the text rules of every section.
#include <array>
#include <cmath>

#include "base/texto.h"
#include "collector/consultas_wmi.h"
#include "collector/secciones.h"

namespace collector {
namespace {

using plataforma::FilaWmi;

// Placeholders that makers leave in the serial field. SerieValida compares them with folded text,
// so an entry must be written as Plegar leaves it or it never matches.
constexpr std::array<std::string_view, 9> kSeriesInvalidas = {
    "default string", "to be filled by o.e.m.", "system serial number",    "none", "0", "n/a",
    "not specified",  "chassis serial number",  "base board serial number"};

// The first code found in either group decides and later ones are not looked at: {1, 10} gives
// LAPTOP, {3, 10} gives ESCRITORIO. An empty list gives OTRO.
std::string tipoDeChasis(const std::vector<std::int64_t>& codigos) {
  for (const std::int64_t c : codigos) {
    switch (c) {
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 13:
      case 15:
      case 16:
      case 24:
      case 35:
      case 36: return "ESCRITORIO";
      case 8:
      case 9:
      case 10:
      case 11:
      case 12:
      case 14:
      case 18:
      case 21:
      case 30:
      case 31:
      case 32: return "LAPTOP";
      default: break;
    }
  }
  return "OTRO";
}

// The query's rows; a failed query gives none.
std::vector<FilaWmi> filasOpcionales(plataforma::Wmi& wmi, const plataforma::ConsultaWmi& consulta) {
  auto [filas, err] = wmi.Consultar(consulta);
  if (err) return {};
  return filas;
}

// Reads a number of one or two digits at pos, moving pos past it.
bool unoODosDigitos(std::string_view t, std::size_t& pos, int& valor) {
  std::size_t n = 0;
  valor = 0;
  // Stops after two digits, so in "123/" the 3 is left at pos and the caller's test for a slash
  // fails.
  while (pos < t.size() && n < 2 && t[pos] >= '0' && t[pos] <= '9') {
    valor = valor * 10 + (t[pos] - '0');
    ++pos;
    ++n;
  }
  return n > 0;
}

}  // namespace

std::string Limpiar(std::string_view texto) { return std::string(base::RecortarRelleno(texto)); }

// Only the comparison uses the folded copy; the result keeps its own letter case. An empty result
// means no usable serial, which is what LeerEquipo tests before it tries the next source.
std::string SerieValida(std::string_view texto) {
  std::string serie = Limpiar(texto);
  const std::string plegada = base::Plegar(serie);
  for (std::string_view invalida : kSeriesInvalidas) {
    if (plegada == invalida) return {};
  }
  return serie;
}

std::optional<base::Instante> FechaOpcional(const base::Instante& instante) {
  if (instante.EsCero()) return std::nullopt;
  // Years before 1990 count as no date; 1990 itself is kept.
  if (base::CivilDesdeUnix(instante.unix, instante.nanos).anio < 1990) return std::nullopt;
  return instante;
}

// Rounds to one decimal by adding a half before cutting: 12.36 becomes 124.1, then 124, then 12.4,
// while 12.34 becomes 12.3.
double UnDecimal(double x) { return std::trunc(x * 10 + 0.5) / 10; }

std::optional<base::Instante> FechaRevision(std::string_view texto) {
  const std::string_view t = base::RecortarBlancos(texto);
  std::size_t pos = 0;
  base::FechaHora f;
  // Month first, then day, as in 3/14/2024. The pos++ inside the test steps over the slash, and
  // the size check before it keeps t[pos] in range.
  if (!unoODosDigitos(t, pos, f.mes) || pos >= t.size() || t[pos++] != '/') return std::nullopt;
  if (!unoODosDigitos(t, pos, f.dia) || pos >= t.size() || t[pos++] != '/') return std::nullopt;
  // Exactly four characters must remain, so a two-digit year or trailing text gives no date.
  if (t.size() - pos != 4) return std::nullopt;
  std::int64_t anio = 0;
  for (; pos < t.size(); ++pos) {
    if (t[pos] < '0' || t[pos] > '9') return std::nullopt;
    anio = anio * 10 + (t[pos] - '0');
  }
  f.anio = anio;
  // The digits alone allow a month such as 99; an error from this conversion also gives no date.
  auto [instante, err] = base::InstanteDesdeCivil(f);
  if (err) return std::nullopt;
  return instante;
}

// Only the first query can fail the section. The others go through filasOpcionales, so a failure
// there just leaves its field without data. Columns are read by position, so a query and the
// indexes used here must change together.
base::Error LeerEquipo(Fuentes& f, Equipo& equipo) {
  auto [sistemas, err] = f.wmi.Consultar(kConsultaEquipo);
  if (err) return err;
  if (!sistemas.empty()) {
    equipo.Fabricante = Limpiar(sistemas[0].Texto(0));
    equipo.Modelo = Limpiar(sistemas[0].Texto(1));
    equipo.UsuarioActual = sistemas[0].Texto(2);
  }

  if (auto bios = filasOpcionales(f.wmi, kConsultaBios); !bios.empty()) {
    equipo.NumeroSerie = SerieValida(bios[0].Texto(0));
  }
  // The board's serial is a fallback, asked for only when the BIOS gave none or a placeholder.
  if (equipo.NumeroSerie.empty()) {
    if (auto placa = filasOpcionales(f.wmi, kConsultaPlaca); !placa.empty()) {
      equipo.NumeroSerie = SerieValida(placa[0].Texto(0));
    }
  }
  if (auto producto = filasOpcionales(f.wmi, kConsultaProducto); !producto.empty()) {
    equipo.UUID = producto[0].Texto(0);
  }
  // Set before the chassis query, so that Tipo has a word even when the query fails or has no
  // rows.
  equipo.Tipo = "OTRO";
  if (auto chasis = filasOpcionales(f.wmi, kConsultaChasis); !chasis.empty()) {
    equipo.Tipo = tipoDeChasis(chasis[0].Get<std::vector<std::int64_t>>(0).value_or(std::vector<std::int64_t>{}));
  }
  return {};
}

base::Error LeerSistema(Fuentes& f, Sistema& sistema) {
  auto [filas, err] = f.wmi.Consultar(kConsultaSistema);
  if (err) return err;
  if (!filas.empty()) {
    const FilaWmi& os = filas[0];
    sistema.Nombre = Limpiar(os.Texto(0));
    sistema.Version = os.Texto(1);
    sistema.Build = os.Texto(2);
    sistema.Arquitectura = os.Texto(3);
    sistema.FechaInstalacion = FechaOpcional(os.Get<base::Instante>(4).value_or(base::Instante{}));
    sistema.UltimoReinicio = FechaOpcional(os.Get<base::Instante>(5).value_or(base::Instante{}));
  }

  sistema.UptimeSegundos = f.sistema.SegundosEncendido();

  // A failure here is not passed on: UltimaActualizacion stays as it was and the section still
  // succeeds.
  auto [revisiones, errRevisiones] = f.wmi.Consultar(kConsultaRevisiones);
  if (!errRevisiones) {
    base::Instante ultima;
    for (const FilaWmi& r : revisiones) {
      // Rows come in no assumed order, so the latest date is searched for; rows whose date can't
      // be read are skipped.
      if (auto fecha = FechaRevision(r.Texto(0)); fecha && *fecha > ultima) ultima = *fecha;
    }
    sistema.UltimaActualizacion = FechaOpcional(ultima);
  }
  return {};
}

// Cores and threads are added up over the rows, while model and speed come from the first: two
// rows of 8 cores and 16 threads give 16 and 32. The sums start from what cpu already holds, so it
// must arrive with both at zero.
base::Error LeerCpu(Fuentes& f, CPU& cpu) {
  auto [filas, err] = f.wmi.Consultar(kConsultaProcesador);
  if (err) return err;
  for (std::size_t i = 0; i < filas.size(); ++i) {
    cpu.Nucleos += static_cast<std::int64_t>(filas[i].Natural(1));
    cpu.Hilos += static_cast<std::int64_t>(filas[i].Natural(2));
    if (i == 0) {
      cpu.Modelo = Limpiar(filas[i].Texto(0));
      cpu.MHz = static_cast<double>(filas[i].Natural(3));
    }
  }
  if (auto [uso, errUso] = f.sistema.UsoCPU(); !errUso) cpu.UsoPorcentaje = UnDecimal(uso);
  return {};
}

base::Error LeerMemoria(Fuentes& f, Memoria& memoria) {
  auto [estado, err] = f.sistema.Memoria();
  if (err) return err;
  memoria.TotalBytes = estado.totalBytes;
  memoria.DisponibleBytes = estado.disponibleBytes;
  memoria.UsoPorcentaje = UnDecimal(static_cast<double>(estado.cargaPorcentaje));
  // Creates the empty list before the query, so a failed module query leaves a list with no
  // modules instead of no list, and the push_back below has something to write to.
  memoria.Modulos.emplace();

  auto [modulos, errModulos] = f.wmi.Consultar(kConsultaModulosMemoria);
  if (errModulos) return {};
  for (const FilaWmi& m : modulos) {
    ModuloMemoria modulo;
    modulo.CapacidadBytes = m.Natural(0);
    modulo.VelocidadMHz = static_cast<std::uint32_t>(m.Natural(1));
    modulo.Fabricante = Limpiar(m.Texto(2));
    modulo.NumeroParte = Limpiar(m.Texto(3));
    // Either part may be empty. The joining space is then left at one end and the trim below
    // removes it: "" and "BANK 0" give "BANK 0".
    const std::string ranura = Limpiar(m.Texto(4)) + " " + Limpiar(m.Texto(5));
    modulo.Ranura = std::string(base::RecortarBlancos(ranura));
    memoria.Modulos->push_back(std::move(modulo));
  }
  return {};
}

}  // namespace collector
