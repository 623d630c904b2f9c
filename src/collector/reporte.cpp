#include "collector/reporte.h"

namespace collector {
namespace {

using base::Json;

template <class T>
Json Opcional(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json Opcional(const std::optional<base::Instante>& v) { return v ? Json(base::FormatearRFC3339(*v)) : Json(nullptr); }

template <class T, class F>
Json Lista(const std::vector<T>& elementos, F convertir) {
  Json lista = Json::array();
  for (const T& e : elementos) lista.push_back(convertir(e));
  return lista;
}

Json Textos(const std::vector<std::string>& textos) {
  return Lista(textos, [](const std::string& t) { return Json(t); });
}

Json AJson(const ModuloMemoria& m) {
  return Json{{"capacidadBytes", m.CapacidadBytes},
              {"velocidadMhz", m.VelocidadMHz},
              {"fabricante", m.Fabricante},
              {"numeroParte", m.NumeroParte},
              {"ranura", m.Ranura}};
}

Json AJson(const Disco& d) {
  return Json{{"modelo", d.Modelo},
              {"numeroSerie", d.NumeroSerie},
              {"tipo", d.Tipo},
              {"bus", d.Bus},
              {"tamanoBytes", d.TamanoBytes},
              {"salud", d.Salud},
              {"temperaturaC", Opcional(d.TemperaturaC)},
              {"desgastePorcentaje", Opcional(d.DesgastePorcentaje)},
              {"horasEncendido", Opcional(d.HorasEncendido)},
              {"erroresLectura", Opcional(d.ErroresLectura)}};
}

Json AJson(const Volumen& v) {
  return Json{{"unidad", v.Unidad},
              {"sistemaArchivos", v.SistemaArchivos},
              {"totalBytes", v.TotalBytes},
              {"libreBytes", v.LibreBytes},
              {"usoPorcentaje", v.UsoPorcentaje}};
}

Json AJson(const Bateria& b) {
  return Json{{"capacidadDisenoMWh", Opcional(b.CapacidadDisenoMWh)},
              {"capacidadMaximaMWh", Opcional(b.CapacidadMaximaMWh)},
              {"saludPorcentaje", Opcional(b.SaludPorcentaje)},
              {"cargaPorcentaje", Opcional(b.CargaPorcentaje)},
              {"ciclos", Opcional(b.Ciclos)},
              {"estado", b.Estado}};
}

Json AJson(const Adaptador& a) {
  return Json{{"nombre", a.Nombre},       {"mac", a.MAC},
              {"ips", Textos(a.IPs)},     {"gateway", Textos(a.Gateway)},
              {"dns", Textos(a.DNS)},     {"velocidadMbps", a.VelocidadMbps},
              {"conectado", a.Conectado}, {"inalambrico", a.Inalambrico}};
}

Json AJson(const Tinta& t) {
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
  if (p.ContadorPaginas) j["contadorPaginas"] = *p.ContadorPaginas;
  if (!p.Firmware.empty()) j["firmware"] = p.Firmware;
  if (!p.Tintas.empty()) j["tintas"] = Lista(p.Tintas, [](const Tinta& t) { return AJson(t); });
  if (!p.Alertas.empty()) j["alertas"] = Textos(p.Alertas);
  if (!p.DatosDe.empty()) j["datosDe"] = p.DatosDe;
  return j;
}

Json AJson(const Reporte& r) {
  const Equipo& e = r.Equipo;
  const Sistema& s = r.Sistema;
  const Seguridad& seg = r.Seguridad;
  Json memoria{
      {"totalBytes", r.Memoria.TotalBytes},
      {"disponibleBytes", r.Memoria.DisponibleBytes},
      {"usoPorcentaje", r.Memoria.UsoPorcentaje},
      {"modulos",
       r.Memoria.Modulos ? Lista(*r.Memoria.Modulos, [](const ModuloMemoria& m) { return AJson(m); }) : Json(nullptr)}};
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
                       {"fechaInstalacion", Opcional(s.FechaInstalacion)},
                       {"ultimoReinicio", Opcional(s.UltimoReinicio)},
                       {"uptimeSegundos", s.UptimeSegundos},
                       {"ultimaActualizacion", Opcional(s.UltimaActualizacion)}}},
      {"cpu", Json{{"modelo", r.CPU.Modelo},
                   {"nucleos", r.CPU.Nucleos},
                   {"hilos", r.CPU.Hilos},
                   {"mhz", r.CPU.MHz},
                   {"usoPorcentaje", r.CPU.UsoPorcentaje}}},
      {"memoria", std::move(memoria)},
      {"discos", Lista(r.Discos, [](const Disco& d) { return AJson(d); })},
      {"volumenes", Lista(r.Volumenes, [](const Volumen& v) { return AJson(v); })},
      {"bateria", r.Bateria ? AJson(*r.Bateria) : Json(nullptr)},
      {"red", Lista(r.Red, [](const Adaptador& a) { return AJson(a); })},
      {"impresoras", Lista(r.Impresoras, [](const Impresora& p) { return AJson(p); })},
      {"seguridad", Json{{"antivirusNombre", seg.AntivirusNombre},
                         {"antivirusActivo", Opcional(seg.AntivirusActivo)},
                         {"proteccionTiempoReal", Opcional(seg.ProteccionTiempoReal)},
                         {"antiguedadFirmasDias", Opcional(seg.AntiguedadFirmasDias)}}},
      {"errores", Textos(r.Errores)},
  };
}

}  // namespace collector
