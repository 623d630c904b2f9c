#include "collector/recolectar.h"

#include <exception>

#include "base/formato.h"
#include "collector/impresoras.h"
#include "collector/secciones.h"

namespace collector {

std::vector<Seccion> Secciones(Fuentes& f) {
  // Value sections store what they return even when an error comes with it.
  return {
      {"equipo", [&f](Reporte& r) { return leerEquipo(f, r.Equipo); }},
      {"sistema", [&f](Reporte& r) { return leerSistema(f, r.Sistema); }},
      {"cpu", [&f](Reporte& r) { return leerCPU(f, r.CPU); }},
      {"memoria", [&f](Reporte& r) { return leerMemoria(f, r.Memoria); }},
      {"discos",
       [&f](Reporte& r) {
         auto [discos, err] = leerDiscos(f);
         r.Discos = std::move(discos);
         return err;
       }},
      {"volumenes",
       [&f](Reporte& r) {
         auto [volumenes, err] = leerVolumenes(f);
         r.Volumenes = std::move(volumenes);
         return err;
       }},
      {"bateria",
       [&f](Reporte& r) {
         auto [bateria, err] = leerBateria(f);
         r.Bateria = std::move(bateria);
         return err;
       }},
      {"red",
       [&f](Reporte& r) {
         auto [red, err] = leerRed(f);
         r.Red = std::move(red);
         return err;
       }},
      {"impresoras",
       [&f](Reporte& r) {
         if (f.registro == nullptr) return base::NewError("sin acceso al registro");
         auto [impresoras, err] = leerImpresoras(f.wmi, *f.registro, f.redImpresoras);
         r.Impresoras = std::move(impresoras);
         return err;
       }},
      {"seguridad", [&f](Reporte& r) { return leerSeguridad(f, r.Seguridad); }},
  };
}

namespace {

// Runs one section; its error, or a fault it let escape, becomes a line of Errores.
void CorrerSeccion(const Seccion& seccion, Reporte& reporte) {
  base::Error err;
  try {
    err = seccion.leer(reporte);
  } catch (const std::exception& e) {
    reporte.Errores.push_back(base::Sprintf("%s: pánico: %v", seccion.nombre, e.what()));
    return;
  } catch (...) {
    reporte.Errores.push_back(base::Sprintf("%s: pánico: %v", seccion.nombre, "excepción desconocida"));
    return;
  }
  if (err) reporte.Errores.push_back(base::Sprintf("%s: %v", seccion.nombre, err));
}

}  // namespace

Reporte RecolectarCon(Fuentes& fuentes, std::string_view versionAgente, std::span<const Seccion> secciones) {
  Reporte reporte;
  reporte.Version = 1;
  reporte.AgenteVersion = std::string(versionAgente);
  reporte.TomadoEn = fuentes.reloj.Ahora();
  // Without a host name the report still goes out; it is not a section failure.
  if (auto [nombre, err] = fuentes.sistema.NombreHost(); !err) reporte.Equipo.Hostname = nombre;

  for (const Seccion& seccion : secciones) CorrerSeccion(seccion, reporte);

  // A PC with a battery is a laptop, whatever its chassis says.
  if (reporte.Bateria && reporte.Equipo.Tipo != "LAPTOP") reporte.Equipo.Tipo = "LAPTOP";
  return reporte;
}

Reporte Recolectar(Fuentes& fuentes, std::string_view versionAgente) {
  const std::vector<Seccion> secciones = Secciones(fuentes);
  return RecolectarCon(fuentes, versionAgente, secciones);
}

}  // namespace collector
