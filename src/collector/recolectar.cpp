#include "collector/recolectar.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/formato.h"
#include "collector/impresoras.h"
#include "collector/secciones.h"

namespace collector {

const base::Error& ErrRecoleccionAgotada = base::Centinela("se agotó el tiempo de la recolección");
const base::Error& ErrRecoleccionDetenida = base::Centinela("la recolección se detuvo");

namespace {

using std::chrono::milliseconds;

// Time left before the collection's limit; nothing when it has none.
std::optional<base::Duracion> tiempoRestante(const Fuentes& f) {
  if (!f.limite) return std::nullopt;
  return *f.limite - f.reloj.Monotono();
}

// Why the collection asks nothing more (it was stopped, or its limit passed), if it does not.
base::Error sinSeguir(const std::stop_token& parar, std::optional<base::Duracion> restante) {
  if (parar.stop_requested()) return ErrRecoleccionDetenida;
  if (restante && *restante <= base::Duracion::zero()) return ErrRecoleccionAgotada;
  return {};
}

// The sources' WMI, asked only while the collection has time left and is not stopped, and
// never for longer than the time left.
class WmiConLimite final : public plataforma::Wmi {
 public:
  WmiConLimite(plataforma::Wmi& wmi, const base::Reloj& reloj, base::Duracion limite, std::stop_token parar)
      : wmi_(wmi), reloj_(reloj), limite_(limite), parar_(std::move(parar)) {}

  using plataforma::Wmi::Consultar;
  base::Resultado<std::vector<plataforma::FilaWmi>> Consultar(std::string_view espacio, std::string_view wql,
                                                              std::span<const plataforma::ColumnaWmi> columnas,
                                                              milliseconds plazo) override {
    const base::Duracion restante = limite_ - reloj_.Monotono();
    if (base::Error e = sinSeguir(parar_, restante)) return {{}, base::Errorf("%s: %s: %w", espacio, wql, e)};
    return wmi_.Consultar(espacio, wql, columnas, std::min(plazo, std::chrono::ceil<milliseconds>(restante)));
  }

 private:
  plataforma::Wmi& wmi_;
  const base::Reloj& reloj_;
  base::Duracion limite_;
  std::stop_token parar_;
};

}  // namespace

std::vector<Seccion> Secciones(Fuentes& f) {
  // Value sections store what they return even when an error comes with it.
  return {
      {"equipo", [&f](Reporte& r) { return LeerEquipo(f, r.Equipo); }},
      {"sistema", [&f](Reporte& r) { return LeerSistema(f, r.Sistema); }},
      {"cpu", [&f](Reporte& r) { return LeerCpu(f, r.CPU); }},
      {"memoria", [&f](Reporte& r) { return LeerMemoria(f, r.Memoria); }},
      {"discos",
       [&f](Reporte& r) {
         auto [discos, err] = LeerDiscos(f);
         r.Discos = std::move(discos);
         return err;
       }},
      {"volumenes",
       [&f](Reporte& r) {
         auto [volumenes, err] = LeerVolumenes(f);
         r.Volumenes = std::move(volumenes);
         return err;
       }},
      {"bateria",
       [&f](Reporte& r) {
         auto [bateria, err] = LeerBateria(f);
         r.Bateria = std::move(bateria);
         return err;
       }},
      {"red",
       [&f](Reporte& r) {
         auto [red, err] = LeerRed(f);
         r.Red = std::move(red);
         return err;
       }},
      {"impresoras",
       [&f](Reporte& r) {
         if (f.registro == nullptr) return base::NewError("sin acceso al registro");
         // The printers' own deadline ends with the collection's at the latest.
         RedImpresoras red = f.redImpresoras;
         red.parar = f.parar;
         if (auto restante = tiempoRestante(f)) {
           red.plazo = std::max(milliseconds{0}, std::min(red.plazo, std::chrono::floor<milliseconds>(*restante)));
         }
         auto [impresoras, err] = LeerImpresoras(f.wmi, *f.registro, red);
         r.Impresoras = std::move(impresoras);
         return err;
       }},
      {"seguridad", [&f](Reporte& r) { return LeerSeguridad(f, r.Seguridad); }},
  };
}

namespace {

// Runs one section; its error, or a fault it let escape, becomes a line of Errores.
void correrSeccion(const Seccion& seccion, Reporte& reporte) {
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

  for (const Seccion& seccion : secciones) {
    // Out of time or stopped: the section is not run, so that no source is asked any more.
    if (base::Error e = sinSeguir(fuentes.parar, tiempoRestante(fuentes))) {
      reporte.Errores.push_back(base::Sprintf("%s: %v", seccion.nombre, e));
      continue;
    }
    correrSeccion(seccion, reporte);
  }

  // A PC with a battery is a laptop, whatever its chassis says.
  if (reporte.Bateria && reporte.Equipo.Tipo != "LAPTOP") reporte.Equipo.Tipo = "LAPTOP";
  return reporte;
}

Reporte Recolectar(Fuentes& fuentes, std::string_view versionAgente) {
  base::Duracion limite = fuentes.reloj.Monotono() + kPresupuestoRecoleccion;
  if (fuentes.limite) limite = std::min(limite, *fuentes.limite);
  WmiConLimite wmi(fuentes.wmi, fuentes.reloj, limite, fuentes.parar);
  Fuentes conLimite{.sistema = fuentes.sistema,
                    .reloj = fuentes.reloj,
                    .wmi = wmi,
                    .registro = fuentes.registro,
                    .redImpresoras = fuentes.redImpresoras,
                    .limite = limite,
                    .parar = fuentes.parar};
  const std::vector<Seccion> secciones = Secciones(conLimite);
  return RecolectarCon(conLimite, versionAgente, secciones);
}

}  // namespace collector
