#include "app/soporte.h"

#include "agent/cola.h"
#include "app/instalacion.h"
#include "app/servicio.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/texto.h"

namespace app {
namespace {

constexpr std::string_view kRaya = "----------------------------------------------";

void escribir(plataforma::Consola& consola, std::string_view texto) { (void)consola.EscribirSalida(texto); }
void imprimir(plataforma::Consola& consola, std::string_view texto) { escribir(consola, std::string(texto) + "\n"); }

std::string palabraConsentimiento(const config::Vinculo& v) {
  if (!v.SoporteRemoto.has_value()) return "sin preguntar";
  return *v.SoporteRemoto ? "autorizado" : "no autorizado";
}

// "soporte permitir | quitar". The running service saves config.json too (a link revoked, a
// mode changed): it is stopped first and the file read again, so that neither overwrites
// the other; it starts again afterwards, also when something failed after the stop.
base::Error cambiarConsentimiento(Plataforma& p, remoto::RustDesk& rustdesk, const config::Almacen& almacen,
                                  bool autorizar, config::Config& cfg) {
  const bool corria = DetenerSiCorre(p);
  const plataforma::DefinicionServicio def = NuevoServicio(RutaInstalada(*p.entorno));
  auto [actual, err] = almacen.Cargar();
  if (!err) {
    cfg = std::move(actual);
    for (const auto& v : cfg.Vinculos) v->SoporteRemoto = autorizar;
    (void)PrepararSoporte(p, rustdesk, almacen, cfg);
    err = almacen.Guardar(cfg);
  }
  if (err) {
    if (corria) (void)p.servicios->Iniciar(def);
    return err;
  }
  if (base::Error e = p.servicios->Iniciar(def)) {
    return base::Errorf("autorización guardada, pero el servicio no arrancó: %w", e);
  }
  return {};
}

}  // namespace

std::string NombreServidor(std::string_view url) {
  const std::string_view limpia = base::SinBarrasFinales(url);
  if (limpia == base::ajustes::kApiProduccion) return "PRODUCCIÓN";
  if (limpia == base::ajustes::kApiPruebas) return "BETA (pruebas)";
  return std::string(url);
}

std::string FechaLocal(const base::Reloj& reloj, base::Instante instante) {
  const base::FechaHora f = reloj.Local(instante);
  return base::Sprintf("%02d/%02d/%04d", f.dia, f.mes, f.anio);
}

void PreguntarSoporte(plataforma::Consola& consola, config::Vinculo& vinculo) {
  imprimir(consola, "");
  imprimir(consola, kRaya);
  escribir(consola, base::Sprintf("SOPORTE REMOTO con %s\n", vinculo.Nombre()));
  imprimir(consola, kRaya);
  imprimir(consola, "Permite que el técnico vea y use esta pantalla para ayudarte.");
  imprimir(consola, "  - Cada vez que quiera conectarse aparece una ventana y TÚ");
  imprimir(consola, "    decides si aceptas. Sin tu clic no puede entrar.");
  imprimir(consola, "  - Solo se enciende cuando el técnico lo pide y se apaga al terminar.");
  imprimir(consola, "  - Usa RustDesk (programa de código abierto), que se instala aparte.");
  const std::string porDefecto = vinculo.SoporteAutorizado() ? "s" : "n";
  escribir(consola, base::Sprintf("\n¿Lo autorizas? Escribe s (sí) o n (no) [%s]: ", porDefecto));
  // The end of the input, or a failed read, gives what was read: nothing.
  std::string respuesta = base::Minusculas(base::RecortarBlancos(consola.LeerLinea().valor));
  if (respuesta.empty()) respuesta = porDefecto;
  const bool si = respuesta == "s" || respuesta == "si" || respuesta == "sí";
  vinculo.SoporteRemoto = si;
  imprimir(consola, si ? "Autorizado." : "No autorizado: solo monitoreo.");
}

void MostrarProgreso(plataforma::Consola& consola, std::int64_t bajados, std::int64_t total) {
  if (total < 1) return;
  escribir(consola, base::Sprintf("\r  descargando: %3d %%", bajados * 100 / total));
}

std::string PrepararSoporte(Plataforma& p, remoto::RustDesk& rustdesk, const config::Almacen& almacen,
                            config::Config& cfg) {
  plataforma::Consola& consola = p.consola;
  if (cfg.ConSoporte() == 0) {
    if (!cfg.RustDeskPropio || !rustdesk.Instalado()) return "";
    // The service removes it when it next starts: every caller restarts it after saving.
    imprimir(consola, "\nSe quitará el soporte remoto (RustDesk) de este equipo.");
    return "Se quitó el soporte remoto de este equipo.";
  }
  if (rustdesk.InstaladoPorAgente(almacen.Dir())) cfg.RustDeskPropio = true;
  if (rustdesk.Instalado()) {
    if (!cfg.RustDeskPropio) {
      imprimir(consola, "\nEste equipo ya tenía RustDesk: se usará ese, sin cambiar su configuración.");
      return "Soporte remoto: se usará el RustDesk que ya tenía este equipo.";
    }
    if (base::Error err = rustdesk.Preparar()) {
      imprimir(consola, "\nNo se pudo preparar el soporte remoto: " + err.Mensaje());
      imprimir(consola, "Se volverá a intentar cuando el técnico lo pida.");
      return "Soporte remoto: se terminará de preparar cuando el técnico lo pida.";
    }
    return "Soporte remoto listo. Queda apagado hasta que el técnico lo pida.";
  }
  escribir(consola,
           base::Sprintf("\nInstalando el soporte remoto (RustDesk %s, ~26 MB)...\n", base::ajustes::kVersionRustDesk));
  const base::Error err = rustdesk.Instalar(almacen.Dir(), [&consola](std::int64_t bajados, std::int64_t total) {
    MostrarProgreso(consola, bajados, total);
  });
  imprimir(consola, "");  // ends the progress line
  if (rustdesk.Instalado()) cfg.RustDeskPropio = true;
  if (err) {
    imprimir(consola, "No se pudo instalar ahora: " + err.Mensaje());
    imprimir(consola, "Se volverá a intentar solo cuando el técnico pida soporte.");
    return "Soporte remoto: no se pudo instalar ahora; se volverá a intentar cuando el técnico lo pida.";
  }
  cfg.RustDeskPropio = true;
  imprimir(consola, "Soporte remoto instalado. Queda APAGADO hasta que el técnico lo pida.");
  return "Soporte remoto instalado. Queda apagado hasta que el técnico lo pida.";
}

base::Error Soporte(Plataforma& p, std::span<const std::string> argumentos) {
  // The argument and the elevation are checked before anything is read.
  std::optional<bool> autorizar;
  if (!argumentos.empty()) {
    if (argumentos[0] != "permitir" && argumentos[0] != "quitar") {
      return base::NewError("uso: soporte [permitir | quitar]");
    }
    if (base::Error e = ExigirAdmin(p.consola)) return e;
    autorizar = argumentos[0] == "permitir";
  }
  const config::Almacen almacen(*p.entorno, *p.archivos);
  auto [cfg, err] = almacen.Cargar();
  if (err) return err;
  std::unique_ptr<remoto::RustDesk> rustdesk = RustDeskDe(p);
  if (autorizar) {
    if (base::Error e = cambiarConsentimiento(p, *rustdesk, almacen, *autorizar, cfg)) return e;
  }
  plataforma::Consola& consola = p.consola;
  imprimir(consola, "Soporte remoto:");
  for (const auto& v : cfg.Vinculos)
    escribir(consola, base::Sprintf("  - %s: %s\n", v->Nombre(), palabraConsentimiento(*v)));
  if (!rustdesk->Instalado()) {
    imprimir(consola, "RustDesk:   no instalado");
    return {};
  }
  escribir(consola, base::Sprintf("RustDesk:   instalado (%s)\n",
                                  cfg.RustDeskPropio ? "lo instaló el agente" : "ya estaba en el equipo (no se toca)"));
  if (!rustdesk->Encendido()) {
    imprimir(consola, "Estado:     apagado (nadie se puede conectar)");
    return {};
  }
  auto [id, errID] = rustdesk->LeerID();
  imprimir(consola, "Estado:     ENCENDIDO, ID " + (errID ? errID.Mensaje() : id));
  if (rustdesk->SesionActiva()) imprimir(consola, "            hay un técnico conectado");
  return {};
}

base::Error Estado(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  imprimir(consola, "Versión:    " + std::string(base::ajustes::kVersionAgente));
  const config::Almacen almacen(*p.entorno, *p.archivos);
  auto [cfg, err] = almacen.Cargar();
  if (base::Is(err, config::ErrNoVinculado)) {
    imprimir(consola, "Vinculado:  no");
  } else if (err) {
    imprimir(consola, "Vinculado:  " + err.Mensaje());
  } else {
    escribir(consola, base::Sprintf("Vinculado con %d servicio(s) técnico(s):\n", cfg.Vinculos.size()));
    for (const auto& v : cfg.Vinculos) {
      const std::string desde = v->VinculadoEn.EsCero() ? "" : " desde " + FechaLocal(*p.reloj, v->VinculadoEn);
      escribir(consola, base::Sprintf("  - %s%s · %s · %s · en cola: %d\n", v->Nombre(), desde, Modo(*v),
                                      NombreServidor(v->Servidor), agent::EnCola(almacen, *v)));
    }
  }
  auto [estado, errServicio] = p.servicios->Estado(NuevoServicio(RutaInstalada(*p.entorno)));
  if (errServicio) {
    imprimir(consola, "Servicio:   " + errServicio.Mensaje());
  } else if (estado == plataforma::EstadoServicio::NoInstalado) {
    imprimir(consola, "Servicio:   no instalado");
  } else {
    imprimir(consola, std::string("Servicio:   ") +
                          (estado == plataforma::EstadoServicio::Corriendo ? "corriendo" : "detenido"));
  }
  return {};
}

}  // namespace app
