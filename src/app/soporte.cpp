/*
 * Records the customer's consent to remote support, brings RustDesk into line with it, and prints
 * the state of support and of the agent. A change of consent goes through GuardarConsentimiento:
 * it is applied to a loaded copy, PrepararSoporte acts on that copy, and then, with the service
 * stopped, it is applied again to the configuration on disk before the service starts.
 * RustDeskPropio, which tells the agent's own RustDesk from one already there, is settled during
 * preparation and saved with the consent. Without an argument Soporte only reads and prints, as
 * Estado does.
 */
#include "app/soporte.h"

#include "agent/cola.h"
#include "app/instalacion.h"
#include "app/servicio.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/texto.h"
#include "client/client.h"

namespace app {
namespace {

constexpr std::string_view kRaya = "----------------------------------------------";

// Three states: an empty optional means the question was never answered, which is shown apart from
// a refusal.
std::string palabraConsentimiento(const config::Vinculo& v) {
  if (!v.SoporteRemoto.has_value()) return "sin preguntar";
  return *v.SoporteRemoto ? "autorizado" : "no autorizado";
}

}  // namespace

// aplicar runs twice, on the loaded copy and again inside Cambiar, so it must give the same result
// when repeated. Returns the configuration as saved; on any error the configuration returned is
// empty.
base::Resultado<config::Config> GuardarConsentimiento(Plataforma& p, remoto::RustDesk& rustdesk,
                                                      const config::Almacen& almacen,
                                                      const std::function<void(config::Config&)>& aplicar,
                                                      const std::function<base::Error()>& arrancar) {
  // Before RustDesk's installer or anything else is written there.
  if (base::Error e = almacen.ProtegerCarpetas()) return {{}, e};
  // This copy only drives the preparation. Of it, just RustDeskPropio reaches the disk, so a long
  // download cannot overwrite what the service saved meanwhile.
  auto [cfg, err] = almacen.Cargar();
  if (err) return {{}, err};
  aplicar(cfg);
  (void)PrepararSoporte(p, rustdesk, almacen, cfg);
  const bool propio = cfg.RustDeskPropio;

  config::Config guardada;
  // Stop, save and start form one block: cut short between them, it would leave the service
  // stopped. A failed stop returns before anything is saved, though RustDesk may already have been
  // installed.
  err = p.consola.SinInterrupciones([&]() -> base::Error {
    auto [corria, errDetener] = DetenerSiCorre(p);
    if (errDetener) return errDetener;
    // Saved as the disk has it now: the consent given, and whether RustDesk is the agent's.
    if (base::Error e = almacen.Cambiar([&](config::Config& c) {
          aplicar(c);
          // Only ever turns the flag on: a true already on disk survives a preparation that saw
          // false.
          c.RustDeskPropio = c.RustDeskPropio || propio;
          guardada = c;
          return true;
        })) {
      // Nothing was saved, so the service goes back to its earlier state and arrancar is not
      // called.
      ReanudarSiCorria(p, corria);
      return e;
    }
    // A failure here comes after the save: the consent stays on disk although the caller gets an
    // error.
    return arrancar();
  });
  if (err) return {{}, err};
  return {std::move(guardada), {}};
}

// Compares without trailing slashes, so a saved address that ends in one is still recognised.
// Other servers are shown exactly as given, with a warning when the connection is not encrypted.
std::string NombreServidor(std::string_view url) {
  const std::string_view limpia = base::SinBarrasFinales(url);
  if (limpia == base::ajustes::kApiProduccion) return "PRODUCCIÓN";
  if (limpia == base::ajustes::kApiPruebas) return "BETA (pruebas)";
  if (client::SinCifrar(url)) return std::string(url) + " (INSEGURO: sin https, el token viaja sin cifrar)";
  return std::string(url);
}

// Day first, zero-padded, in local time: day 7 of month 3 begins 07/03.
std::string FechaLocal(const base::Reloj& reloj, base::Instante instante) {
  const base::FechaHora f = reloj.Local(instante);
  return base::Sprintf("%02d/%02d/%04d", f.dia, f.mes, f.anio);
}

const base::Error& ErrSinRespuesta = base::Centinela(
    "la entrada terminó sin una respuesta y no se cambió nada; para vincular sin preguntas usa "
    "`corvialtex-agent enroll --codigo CÓDIGO --soporte-remoto si|no`");

// Changes vinculo in memory only; saving is the caller's part. When the input ends without an
// answer, vinculo keeps its earlier consent.
base::Error PreguntarSoporte(plataforma::Consola& consola, config::Vinculo& vinculo) {
  Imprimir(consola, "");
  Imprimir(consola, kRaya);
  Escribir(consola, base::Sprintf("SOPORTE REMOTO con %s\n", vinculo.Nombre()));
  Imprimir(consola, kRaya);
  Imprimir(consola, "Permite que el técnico vea y use esta pantalla para ayudarte.");
  Imprimir(consola, "  - Cada vez que quiera conectarse aparece una ventana y TÚ");
  Imprimir(consola, "    decides si aceptas. Sin tu clic no puede entrar.");
  Imprimir(consola, "  - Solo se enciende cuando el técnico lo pide y se apaga al terminar.");
  Imprimir(consola, "  - Usa RustDesk (programa de código abierto), que se instala aparte.");
  // Pressing Enter keeps the present choice, which the prompt shows in brackets.
  const std::string porDefecto = vinculo.SoporteAutorizado() ? "s" : "n";
  Escribir(consola, base::Sprintf("\n¿Lo autorizas? Escribe s (sí) o n (no) [%s]: ", porDefecto));
  auto [leida, err] = consola.LeerLinea();
  if (err) {
    Imprimir(consola, "");
    return ErrSinRespuesta;
  }
  std::string respuesta = base::Minusculas(base::RecortarBlancos(leida));
  if (respuesta.empty()) respuesta = porDefecto;
  // Anything else counts as no, without asking again: " S " is trimmed and lowered to "s" and
  // authorises, while "ok" does not. A typing slip therefore never grants access.
  const bool si = respuesta == "s" || respuesta == "si" || respuesta == "sí";
  vinculo.SoporteRemoto = si;
  Imprimir(consola, si ? "Autorizado." : "No autorizado: solo monitoreo.");
  return {};
}

// A total below 1 means there is nothing to divide by, so no progress is shown. The carriage
// return rewrites the same line, and the fixed width covers the previous figure: 13 of 26 prints "
// 50 %".
void MostrarProgreso(plataforma::Consola& consola, std::int64_t bajados, std::int64_t total) {
  if (total < 1) return;
  Escribir(consola, base::Sprintf("\r  descargando: %3d %%", bajados * 100 / total));
}

// Returns a one-sentence summary, empty when there is nothing to tell, and prints the details
// itself. Failures become text rather than errors, so consent can be saved even when RustDesk is
// not ready. In cfg it changes RustDeskPropio alone, and the caller must save it.
std::string PrepararSoporte(Plataforma& p, remoto::RustDesk& rustdesk, const config::Almacen& almacen,
                            config::Config& cfg) {
  plataforma::Consola& consola = p.consola;
  // No link wants support. A RustDesk that was there before the agent is left alone without a
  // word.
  if (cfg.ConSoporte() == 0) {
    if (!cfg.RustDeskPropio || !rustdesk.Instalado()) return "";
    // The service removes it when it next starts: every caller restarts it after saving.
    Imprimir(consola, "\nSe quitará el soporte remoto (RustDesk) de este equipo.");
    return "Se quitó el soporte remoto de este equipo.";
  }
  // Recovers ownership that the configuration does not record, for instance when an earlier save
  // failed after the install. It must precede the check below, which would otherwise treat the
  // agent's RustDesk as the customer's.
  if (rustdesk.InstaladoPorAgente(almacen.Dir())) cfg.RustDeskPropio = true;
  if (rustdesk.Instalado()) {
    if (!cfg.RustDeskPropio) {
      Imprimir(consola, "\nEste equipo ya tenía RustDesk: se usará ese, sin cambiar su configuración.");
      return "Soporte remoto: se usará el RustDesk que ya tenía este equipo.";
    }
    if (base::Error err = rustdesk.Preparar()) {
      Imprimir(consola, "\nNo se pudo preparar el soporte remoto: " + err.Mensaje());
      Imprimir(consola, "Se volverá a intentar cuando el técnico lo pida.");
      return "Soporte remoto: se terminará de preparar cuando el técnico lo pida.";
    }
    return "Soporte remoto listo. Queda apagado hasta que el técnico lo pida.";
  }
  Escribir(consola,
           base::Sprintf("\nInstalando el soporte remoto (RustDesk %s, ~26 MB)...\n", base::ajustes::kVersionRustDesk));
  const base::Error err = rustdesk.Instalar(almacen.Dir(), [&consola](std::int64_t bajados, std::int64_t total) {
    MostrarProgreso(consola, bajados, total);
  });
  Imprimir(consola, "");  // ends the progress line
  // Installed by this msiexec, even if what followed failed: the agent's, to be prepared again.
  if (rustdesk.InstaladoPorAgente(almacen.Dir())) cfg.RustDeskPropio = true;
  if (err) {
    Imprimir(consola, "No se pudo instalar ahora: " + err.Mensaje());
    Imprimir(consola, "Se volverá a intentar solo cuando el técnico pida soporte.");
    return "Soporte remoto: no se pudo instalar ahora; se volverá a intentar cuando el técnico lo pida.";
  }
  // A successful install is enough to claim it, whatever the check above found.
  cfg.RustDeskPropio = true;
  Imprimir(consola, "Soporte remoto instalado. Queda APAGADO hasta que el técnico lo pida.");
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
    // Left empty when no argument was given, which means show only; "quitar" gives false, which is
    // still a change to save.
    autorizar = argumentos[0] == "permitir";
  }
  const config::Almacen almacen = AlmacenDe(p);
  auto [cfg, err] = almacen.Cargar();
  if (err) return err;
  std::unique_ptr<remoto::RustDesk> rustdesk = RustDeskDe(p);
  if (autorizar) {
    auto [cambiada, errCambio] = GuardarConsentimiento(
        p, *rustdesk, almacen,
        [&autorizar](config::Config& c) {
          // One answer for every link, those never asked included.
          for (config::Vinculo& v : c.Vinculos) v.SoporteRemoto = *autorizar;
        },
        [&p] {
          // The running agent picks the new consent up as it starts.
          if (base::Error e = p.servicios.Iniciar(ServicioInstalado(p.entorno))) {
            return base::Errorf("autorización guardada, pero el servicio no arrancó: %w", e);
          }
          return base::Error();
        });
    if (errCambio) return errCambio;
    // From here on, what is printed is what was saved, not what was read at the start.
    cfg = std::move(cambiada);
  }
  plataforma::Consola& consola = p.consola;
  Imprimir(consola, "Soporte remoto:");
  for (const config::Vinculo& v : cfg.Vinculos)
    Escribir(consola, base::Sprintf("  - %s: %s\n", v.Nombre(), palabraConsentimiento(v)));
  if (!rustdesk->Instalado()) {
    Imprimir(consola, "RustDesk:   no instalado");
    return {};
  }
  Escribir(consola, base::Sprintf("RustDesk:   instalado (%s)\n",
                                  cfg.RustDeskPropio ? "lo instaló el agente" : "ya estaba en el equipo (no se toca)"));
  if (!rustdesk->Encendido()) {
    Imprimir(consola, "Estado:     apagado (nadie se puede conectar)");
    return {};
  }
  auto [id, errID] = rustdesk->LeerID();
  // An ID that cannot be read is replaced by its error's text and does not fail the command.
  Imprimir(consola, "Estado:     ENCENDIDO, ID " + (errID ? errID.Mensaje() : id));
  if (rustdesk->SesionActiva()) Imprimir(consola, "            hay un técnico conectado");
  return {};
}

base::Error Estado(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  Imprimir(consola, "Versión:    " + std::string(base::ajustes::kVersionAgente));
  const config::Almacen almacen = AlmacenDe(p);
  auto [cfg, err] = almacen.Cargar();
  // Everything that can be read is shown; a configuration unreadable for lack of rights then
  // fails the command, so that a script does not take the missing lines for "not linked".
  base::Error sinPermiso;
  // Not being linked is an ordinary state here, not a failure: the command still succeeds.
  if (base::Is(err, config::ErrNoVinculado)) {
    Imprimir(consola, "Vinculado:  no");
  } else if (err) {
    // Only without elevation can the read error become the command's result; an administrator just
    // sees it printed.
    if (!consola.EsAdministrador()) sinPermiso = SinPermisoDeLectura(consola, err);
    Imprimir(consola, "Vinculado:  " + (sinPermiso ? sinPermiso : err).Mensaje());
  } else {
    Escribir(consola, base::Sprintf("Vinculado con %d servicio(s) técnico(s):\n", cfg.Vinculos.size()));
    for (const config::Vinculo& v : cfg.Vinculos) {
      // A link with no recorded date is listed without the "desde" part.
      const std::string desde = v.VinculadoEn.EsCero() ? "" : " desde " + FechaLocal(*p.reloj, v.VinculadoEn);
      Escribir(consola, base::Sprintf("  - %s%s · %s · %s · en cola: %d\n", v.Nombre(), desde, Modo(v),
                                      NombreServidor(v.Servidor), agent::EnCola(almacen, v)));
    }
  }
  // Asked even when the configuration could not be read; an error here is printed and leaves the
  // result unchanged.
  auto [estado, errServicio] = p.servicios.Estado(ServicioInstalado(p.entorno));
  if (errServicio) {
    Imprimir(consola, "Servicio:   " + errServicio.Mensaje());
  } else if (estado == plataforma::EstadoServicio::NoInstalado) {
    Imprimir(consola, "Servicio:   no instalado");
  } else {
    Imprimir(consola, std::string("Servicio:   ") +
                          (estado == plataforma::EstadoServicio::Corriendo ? "corriendo" : "detenido"));
  }
  return sinPermiso;
}

}  // namespace app
