/*
 * Turns a finished report into the JSON tree that the server receives, reading the report without
 * changing it. The public AJson for a report builds the outer object and passes its lists to a
 * shared helper, which converts element by element through the overload for that type. Absent
 * values follow two rules: in most of the report the key stays and holds null, while a printer's
 * own data loses the key altogether. No state is kept between calls, so they may come in any
 * order.
 */
#include "collector/reporte.h"

namespace collector {
namespace {

using base::Json;

// Null keeps "not known" apart from a real zero or false: a temperature of 0 is written as 0, an
// unset one as null.
template <class T>
Json opcional(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Being no template, this overload wins over the one above for instants, so they go out as RFC
// 3339 text.
Json opcional(const std::optional<base::Instante>& v) { return v ? Json(base::FormatearRFC3339(*v)) : Json(nullptr); }

template <class T, class F>
Json lista(const std::vector<T>& elementos, F convertir) {
  // Starting from an explicit array makes an empty vector come out as [] and not as null.
  Json lista = Json::array();
  for (const T& e : elementos) lista.push_back(convertir(e));
  return lista;
}

Json textos(const std::vector<std::string>& textos) {
  return lista(textos, [](const std::string& t) { return Json(t); });
}

Json aJson(const ModuloMemoria& m) {
  return Json{{"capacidadBytes", m.CapacidadBytes},
              {"velocidadMhz", m.VelocidadMHz},
              {"fabricante", m.Fabricante},
              {"numeroParte", m.NumeroParte},
              {"ranura", m.Ranura}};
}

// The four readings at the end may be null, each on its own; the other fields are written even
// when empty or 0.
Json aJson(const Disco& d) {
  return Json{{"modelo", d.Modelo},
              {"numeroSerie", d.NumeroSerie},
              {"tipo", d.Tipo},
              {"bus", d.Bus},
              {"tamanoBytes", d.TamanoBytes},
              {"salud", d.Salud},
              {"temperaturaC", opcional(d.TemperaturaC)},
              {"desgastePorcentaje", opcional(d.DesgastePorcentaje)},
              {"horasEncendido", opcional(d.HorasEncendido)},
              {"erroresLectura", opcional(d.ErroresLectura)}};
}

Json aJson(const Volumen& v) {
  return Json{{"unidad", v.Unidad},
              {"sistemaArchivos", v.SistemaArchivos},
              {"totalBytes", v.TotalBytes},
              {"libreBytes", v.LibreBytes},
              {"usoPorcentaje", v.UsoPorcentaje}};
}

// LeerBateria leaves the capacities and the cycles unset when WMI gives 0 or no answer, so null
// covers both cases here. The health is null unless both capacities are known.
Json aJson(const Bateria& b) {
  return Json{{"capacidadDisenoMWh", opcional(b.CapacidadDisenoMWh)},
              {"capacidadMaximaMWh", opcional(b.CapacidadMaximaMWh)},
              {"saludPorcentaje", opcional(b.SaludPorcentaje)},
              {"cargaPorcentaje", opcional(b.CargaPorcentaje)},
              {"ciclos", opcional(b.Ciclos)},
              {"estado", b.Estado}};
}

Json aJson(const Adaptador& a) {
  return Json{{"nombre", a.Nombre},       {"mac", a.MAC},
              {"ips", textos(a.IPs)},     {"gateway", textos(a.Gateway)},
              {"dns", textos(a.DNS)},     {"velocidadMbps", a.VelocidadMbps},
              {"conectado", a.Conectado}, {"inalambrico", a.Inalambrico}};
}

// The level goes out as it stands, negative values included, so a reader must test for those
// before treating it as a percentage.
Json aJson(const Tinta& t) {
  return Json{{"nombre", t.Nombre}, {"color", t.Color}, {"tipo", t.Tipo}, {"nivel", t.Nivel}, {"bajo", t.Bajo}};
}

}  // namespace

Json AJson(const Impresora& p) {
  Json j{{"nombre", p.Nombre},
         {"driver", p.Driver},
         {"puerto", p.Puerto},
         {"enRed", p.EnRed},
         {"predeterminada", p.Predeterminada},
         {"desconectadaManual", p.DesconectadaManual},
         {"estado", p.Estado},
         {"error", p.Error}};
  // The printer's own data: each key only when there is something to say.
  if (!p.IP.empty()) j["ip"] = p.IP;
  if (!p.Fabricante.empty()) j["fabricante"] = p.Fabricante;
  if (!p.Modelo.empty()) j["modelo"] = p.Modelo;
  if (!p.Serie.empty()) j["serie"] = p.Serie;
  // The test is for presence, not for the value, so a counter of 0 is still written.
  if (p.ContadorPaginas) j["contadorPaginas"] = *p.ContadorPaginas;
  if (!p.Firmware.empty()) j["firmware"] = p.Firmware;
  // The lambda is needed because aJson is overloaded: its bare name could not be deduced as the
  // converter's type.
  if (!p.Tintas.empty()) j["tintas"] = lista(p.Tintas, [](const Tinta& t) { return aJson(t); });
  if (!p.Alertas.empty()) j["alertas"] = textos(p.Alertas);
  if (!p.DatosDe.empty()) j["datosDe"] = p.DatosDe;
  return j;
}

// The top-level keys are written whatever happened during the collection. A section that was not
// run leaves its record at the defaults, so a 0 or an empty text may mean "not read"; the lines in
// errores tell the two apart.
Json AJson(const Reporte& r) {
  const Equipo& e = r.Equipo;
  const Sistema& s = r.Sistema;
  const Seguridad& seg = r.Seguridad;
  // The modules have three outcomes: null when they were never read, [] when the reading gave
  // none, and otherwise the list. The optional must be tested before it is dereferenced.
  Json memoria{
      {"totalBytes", r.Memoria.TotalBytes},
      {"disponibleBytes", r.Memoria.DisponibleBytes},
      {"usoPorcentaje", r.Memoria.UsoPorcentaje},
      {"modulos",
       r.Memoria.Modulos ? lista(*r.Memoria.Modulos, [](const ModuloMemoria& m) { return aJson(m); }) : Json(nullptr)}};
  return Json{
      {"version", r.Version},
      {"agenteVersion", r.AgenteVersion},
      {"tomadoEn", base::FormatearRFC3339(r.TomadoEn)},
      {"equipo", Json{{"hostname", e.Hostname},
                      {"fabricante", e.Fabricante},
                      {"modelo", e.Modelo},
                      {"numeroSerie", e.NumeroSerie},
                      {"uuid", e.UUID},
                      {"tipo", e.Tipo},
                      {"usuarioActual", e.UsuarioActual}}},
      {"sistema", Json{{"nombre", s.Nombre},
                       {"version", s.Version},
                       {"build", s.Build},
                       {"arquitectura", s.Arquitectura},
                       {"fechaInstalacion", opcional(s.FechaInstalacion)},
                       {"ultimoReinicio", opcional(s.UltimoReinicio)},
                       {"uptimeSegundos", s.UptimeSegundos},
                       {"ultimaActualizacion", opcional(s.UltimaActualizacion)}}},
      {"cpu", Json{{"modelo", r.CPU.Modelo},
                   {"nucleos", r.CPU.Nucleos},
                   {"hilos", r.CPU.Hilos},
                   {"mhz", r.CPU.MHz},
                   {"usoPorcentaje", r.CPU.UsoPorcentaje}}},
      {"memoria", std::move(memoria)},
      {"discos", lista(r.Discos, [](const Disco& d) { return aJson(d); })},
      {"volumenes", lista(r.Volumenes, [](const Volumen& v) { return aJson(v); })},
      {"bateria", r.Bateria ? aJson(*r.Bateria) : Json(nullptr)},
      {"red", lista(r.Red, [](const Adaptador& a) { return aJson(a); })},
      {"impresoras", lista(r.Impresoras, [](const Impresora& p) { return AJson(p); })},
      {"seguridad", Json{{"antivirusNombre", seg.AntivirusNombre},
                         {"antivirusActivo", opcional(seg.AntivirusActivo)},
                         {"proteccionTiempoReal", opcional(seg.ProteccionTiempoReal)},
                         {"antiguedadFirmasDias", opcional(seg.AntiguedadFirmasDias)}}},
      {"errores", textos(r.Errores)},
  };
}

}  // namespace collector
