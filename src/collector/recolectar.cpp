#include "collector/recolectar.h"

#include <exception>

#include "base/formato.h"
#include "collector/impresoras.h"

namespace collector {

std::vector<Seccion> Secciones(Fuentes& fuentes) {
  // The sections join this table as they are written, in report order: equipo, sistema,
  // cpu, memoria, discos, volumenes, bateria, red, impresoras, seguridad.
  return {
      {"impresoras",
       [&fuentes](Reporte& r) {
         if (fuentes.wmi == nullptr || fuentes.registro == nullptr) return base::NewError("sin acceso a WMI");
         auto [impresoras, err] = leerImpresoras(*fuentes.wmi, *fuentes.registro, fuentes.redImpresoras);
         r.Impresoras = std::move(impresoras);
         return err;
       }},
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
