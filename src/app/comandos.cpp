/*
 * Turns the command line into one operation on the Plataforma and its error into an exit code.
 * Principal chooses between the wizard, the service and Ejecutar, which matches a single command
 * word and hands back an error for Principal to print. The factories in the middle assemble the
 * store, the links' dependencies and RustDesk out of what p holds, and some of their callbacks
 * keep a reference to p, so p has to outlive them. Dialogue text drops a failed write, while a
 * command whose output is its result returns that failure and so exits with 1.
 */
#include "app/comandos.h"

#include "app/asistente.h"
#include "app/instalacion.h"
#include "app/servicio.h"
#include "app/soporte.h"
#include "app/vinculacion.h"

#include "agent/agente.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "collector/recolectar.h"

namespace app {

// 25 lines, with no line feed after the last one.
const std::string_view kTextoUso =
    "Uso: corvialtex-agent <comando>\n"
    "\n"
    "  (doble clic)  pide permisos de administrador y el código, y vincula\n"
    "  enroll --codigo XXXX [--beta | --servidor URL] [--soporte-remoto si|no] [--resultado ARCHIVO]\n"
    "            vincula el equipo, se instala en Program Files y arranca el servicio\n"
    "            (--soporte-remoto: lo que decidió el cliente; sin él, queda sin preguntar)\n"
    "  actualizar [--resultado ARCHIVO]\n"
    "            instala o actualiza el servicio desde Program Files y lo arranca\n"
    "  vinculos --resultado ARCHIVO\n"
    "            lista los servicios técnicos vinculados (lo usa el instalador)\n"
    "  status    muestra la vinculación, el servicio y los reportes en cola\n"
    "  soporte [permitir | quitar]\n"
    "            estado del soporte remoto (RustDesk); permitir/quitar cambia la\n"
    "            autorización de TODOS los servicios técnicos\n"
    "  collect   imprime el reporte del equipo en JSON (no envía nada)\n"
    "  send      toma un reporte y lo envía ahora (prueba de conexión)\n"
    "  start | stop | restart\n"
    "  uninstall [--conservar-archivos]\n"
    "            detiene el servicio, lo quita y BORRA la vinculación (y RustDesk si\n"
    "            lo instaló el agente); --conservar-archivos deja Program Files al\n"
    "            desinstalador de Windows\n"
    "  run       corre en primer plano (diagnóstico)\n"
    "  version\n"
    "\n"
    "enroll, send, start, stop, restart y uninstall piden una consola de administrador.";

// Only emptiness is tested: ("", "P") gives "P" and ("S", "P") gives "S". Both values are
// parameters, so either case can be exercised whatever the build was set to.
std::string ServidorPorDefectoDe(std::string_view ajuste, std::string_view produccion) {
  return std::string(ajuste.empty() ? produccion : ajuste);
}

std::string ServidorPorDefecto() {
  return ServidorPorDefectoDe(base::ajustes::kServidorPorDefecto, base::ajustes::kApiProduccion);
}

base::Error ExigirAdmin(plataforma::Consola& consola) {
  if (consola.EsAdministrador()) return {};
  return base::NewError(
      "este comando necesita una consola de administrador (clic derecho → Ejecutar como administrador)");
}

// With administrator rights the lack of them cannot be the cause, so err goes back unchanged;
// otherwise the advice comes first and err follows it.
base::Error SinPermisoDeLectura(plataforma::Consola& consola, const base::Error& err) {
  if (consola.EsAdministrador()) return err;
  return base::Errorf(
      "la configuración del agente solo se lee desde una consola de administrador (clic derecho → "
      "Ejecutar como administrador): %w",
      err);
}

void Escribir(plataforma::Consola& consola, std::string_view texto) { (void)consola.EscribirSalida(texto); }
// Text and line feed are joined first, so that they go out in one write.
void Imprimir(plataforma::Consola& consola, std::string_view texto) { Escribir(consola, std::string(texto) + "\n"); }

// Encoding comes before any output, so a value that cannot be encoded leaves standard output
// untouched.
base::Error ImprimirJson(plataforma::Consola& consola, const base::Json& valor) {
  auto [texto, err] = base::CodificarJSON(valor, base::EstiloJSON::Indentado);
  if (err) return err;
  texto += '\n';
  return consola.EscribirSalida(texto);
}

namespace {

collector::AjustesSNMP ajustesSNMP() {
  collector::AjustesSNMP ajustes;
  ajustes.comunidad = base::ajustes::kComunidadSNMP;
  return ajustes;
}

}  // namespace

config::Almacen AlmacenDe(Plataforma& p) { return {p.entorno, p.archivos, p.cerrojos}; }

collector::Reporte Recolectar(Plataforma& p, std::string_view version, std::stop_token parar) {
  collector::Fuentes fuentes{.sistema = p.sistema,
                             .reloj = *p.reloj,
                             .wmi = p.wmi,
                             .registro = &p.registro,
                             .redImpresoras = collector::NuevaRedImpresoras(p.http, p.udp, {}, ajustesSNMP()),
                             .parar = std::move(parar)};
  return collector::Recolectar(fuentes, version);
}

agent::Dependencias DependenciasDe(Plataforma& p, const config::Almacen& almacen) {
  // The callback makes a new report at each call, with the stop token of that call. It holds p by
  // reference, so p must live as long as any task that may still ask for a report.
  return {.almacen = almacen,
          .http = p.http,
          .recolectar = [&p](std::string_view version,
                             std::stop_token parar) { return Recolectar(p, version, std::move(parar)); },
          .reloj = p.reloj,
          .aleatorio = p.aleatorio};
}

// The default detener has no stop source behind it, so it can never be requested: a command run by
// hand passes none. The protegerDatos callback builds its store when called, and needs p alive
// until then.
remoto::PlataformaRemota PlataformaRemotaDe(Plataforma& p, std::stop_token detener) {
  return {.entorno = p.entorno,
          .archivos = p.archivos,
          .registro = p.registro,
          .servicios = p.serviciosAjenos,
          .procesos = p.procesos,
          .wmi = p.wmi,
          .reloj = p.reloj,
          .http = p.http,
          .sha256 = p.sha256,
          .protegerDatos = [&p] { return AlmacenDe(p).ProtegerCarpetas(); },
          .detener = std::move(detener)};
}

std::unique_ptr<remoto::RustDesk> RustDeskDe(Plataforma& p, std::stop_token detener) {
  return std::make_unique<remoto::RustDesk>(PlataformaRemotaDe(p, std::move(detener)), p.origenRustDesk,
                                            p.plazosRustDesk);
}

base::Log LogEnConsola(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  // Capturing the local reference captures the console object itself, so the log stays valid after
  // this function returns, for as long as that console exists.
  return base::Log(
      std::make_shared<base::DestinoLog>([&consola](std::string_view l) { (void)consola.EscribirSalida(l); }), p.reloj);
}

namespace {

// "send": one report for every link, now.
base::Error enviar(Plataforma& p) {
  // Checked before loading, so that a user without rights is told about the console and not about
  // an unreadable configuration.
  if (base::Error e = ExigirAdmin(p.consola)) return e;
  // Declared before deps, which relies on it, so it is also destroyed after deps.
  const config::Almacen almacen = AlmacenDe(p);
  auto [cfg, err] = almacen.Cargar();
  if (err) return err;
  const agent::Dependencias deps = DependenciasDe(p, almacen);
  if (base::Error e = agent::EnviarATodos(deps, cfg, base::ajustes::kVersionAgente, LogEnConsola(p))) return e;
  // Reached only when EnviarATodos reports no error; the number is the links loaded above, so two
  // links print 2.
  return p.consola.EscribirSalida(base::Sprintf("Reporte enviado a %d servicio(s) técnico(s).\n", cfg.Vinculos.size()));
}

}  // namespace

// Words are compared exactly, letter case included: "Send" ends in the unknown-command error.
base::Error Ejecutar(Plataforma& p, std::string_view comando, std::span<const std::string> argumentos) {
  if (comando == "-h" || comando == "help" || comando == "--help") {
    // The usage text has no final line feed, so one is added here.
    return p.consola.EscribirSalida(std::string(kTextoUso) + "\n");
  }
  if (comando == "version") {
    return p.consola.EscribirSalida(
        base::Sprintf("%s (servidor por defecto: %s)\n", base::ajustes::kVersionAgente, p.servidorPorDefecto));
  }
  if (comando == "collect") {
    return ImprimirJson(p.consola, collector::AJson(Recolectar(p, base::ajustes::kVersionAgente)));
  }
  if (comando == "enroll") return Vincular(p, argumentos);
  if (comando == "vinculos") return ListarVinculos(p, argumentos);
  if (comando == "status") return Estado(p);
  if (comando == "soporte") return Soporte(p, argumentos);
  if (comando == "send") return enviar(p);
  // The three words share one handler, which receives the word to tell them apart.
  if (comando == "start" || comando == "stop" || comando == "restart") return ControlarServicio(p, comando);
  if (comando == "run") return CorrerEnPrimerPlano(p);
  if (comando == "actualizar") return Actualizar(p, argumentos);
  if (comando == "uninstall") return Desinstalar(p, argumentos);
  // The usage text travels inside the error, so here it reaches standard error with exit code 1,
  // where "help" writes it to standard output and exits with 0.
  return base::Errorf("comando desconocido %q\n\n%s", comando, kTextoUso);
}

int Principal(Plataforma& p, std::span<const std::string> argumentos) {
  // No argument at all: a double-click on the downloaded file.
  if (argumentos.empty()) {
    if (base::Error err = Asistente(p)) {
      (void)p.consola.EscribirError(base::Sprintf("Error: %v\n", err));
      return 1;
    }
    // Zero means that the wizard returned no error, not that the PC was linked: three refused
    // codes end here too.
    return 0;
  }
  // The empty case has returned above, so the first element exists; with one argument, resto is an
  // empty span. For "uninstall --conservar-archivos", comando is the first word and resto holds
  // the option.
  const std::string_view comando = argumentos[0];
  const std::span<const std::string> resto = argumentos.subspan(1);
  // Handled before Ejecutar, which does not know this word, because its failure is printed with
  // the date in front.
  if (comando == "service") {
    if (base::Error err = CorrerServicio(p)) {
      // Fatal: the date and time, then the error, on standard error.
      (void)p.consola.EscribirError(
          base::Sprintf("%s %v\n", base::FormatearFechaLog(p.reloj->Local(p.reloj->Ahora())), err));
      return 1;
    }
    return 0;
  }
  if (base::Error err = Ejecutar(p, comando, resto)) {
    // A standard error that cannot be written leaves nowhere else to tell: the exit code does.
    (void)p.consola.EscribirError(base::Sprintf("Error: %v\n", err));
    return 1;
  }
  return 0;
}

}  // namespace app
