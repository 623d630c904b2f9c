#include "app/instalacion.h"

#include <cctype>

#include "app/servicio.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/opciones.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "remoto/rustdesk.h"

namespace app {
namespace {

constexpr std::size_t kTrozoCopia = 1 << 20;

// ruta is the installed executable (paths cleaned, letter case aside).
bool esLaInstalada(plataforma::Entorno& entorno, const std::filesystem::path& ruta) {
  return base::IgualSinMayusculas(base::Utf8DeRuta(ruta.lexically_normal()),
                                  base::Utf8DeRuta(RutaInstalada(entorno).lexically_normal()));
}

}  // namespace

std::filesystem::path DirInstalacion(plataforma::Entorno& entorno) {
  return plataforma::CarpetaDe(entorno, "ProgramFiles", "C:\\Program Files", {"Corvialtex", "Agent"});
}

std::filesystem::path RutaInstalada(plataforma::Entorno& entorno) {
  return DirInstalacion(entorno) / "corvialtex-agent.exe";
}

plataforma::DefinicionServicio ServicioInstalado(plataforma::Entorno& entorno) {
  return NuevoServicio(RutaInstalada(entorno));
}

base::Error CopiarArchivo(plataforma::Archivos& archivos, plataforma::ArchivoRetenido& fuente,
                          const std::filesystem::path& destino) {
  if (base::Error e = plataforma::CrearCamino(archivos, destino.parent_path())) return e;
  std::filesystem::path nuevo = destino;
  nuevo += ".nuevo";
  auto [copia, errCopia] = archivos.Crear(nuevo);
  if (errCopia) return errCopia;
  for (;;) {
    auto [trozo, errLeer] = fuente.Leer(kTrozoCopia);
    if (errLeer) return errLeer;
    if (trozo.empty()) break;
    if (base::Error e = copia->Escribir(trozo)) return e;
  }
  // On the disk before it takes the installed one's place: after a power loss the service
  // still finds a whole program.
  if (base::Error e = copia->Cerrar()) return e;
  return archivos.Renombrar(nuevo, destino);
}

base::Resultado<bool> DetenerSiCorre(Plataforma& p) {
  const plataforma::DefinicionServicio def = ServicioInstalado(p.entorno);
  auto [estado, err] = p.servicios.Estado(def);
  if (err || estado != plataforma::EstadoServicio::Corriendo) return {false, {}};
  // Waits for STOPPED and the process's end itself, within its bound. A service still running
  // past it would write its own configuration back over what the caller saves.
  if (base::Error e = p.servicios.Detener(def, kEsperaDetenido)) {
    return {true, base::Errorf("el servicio no se detuvo; no se cambió nada: %w", e)};
  }
  return {true, {}};
}

void ReanudarSiCorria(Plataforma& p, bool corria) {
  if (corria) (void)p.servicios.Iniciar(ServicioInstalado(p.entorno));
}

base::Error ArrancarInstalado(Plataforma& p) {
  const plataforma::DefinicionServicio def = ServicioInstalado(p.entorno);
  if (base::Error e = p.servicios.Iniciar(def)) return e;
  // What runs is this version only when the service's process is the installed executable.
  auto [pid, err] = p.servicios.Proceso(def);
  if (err) return err;
  if (pid == 0) return base::Errorf("el servicio %s se detuvo al arrancar", def.nombre);
  auto [imagen, errImagen] = p.procesos.RutaImagen(pid);
  if (errImagen) return errImagen;
  if (!esLaInstalada(p.entorno, imagen)) {
    return base::Errorf("el servicio corre %s y no %s", base::Utf8DeRuta(imagen),
                        base::Utf8DeRuta(RutaInstalada(p.entorno)));
  }
  return {};
}

base::Error InstalarYArrancar(Plataforma& p) {
  const plataforma::DefinicionServicio def = ServicioInstalado(p.entorno);
  auto [estado, errEstado] = p.servicios.Estado(def);
  const bool instalado = errEstado || estado != plataforma::EstadoServicio::NoInstalado;
  if (instalado) {
    if (base::Error e = p.servicios.Detener(def, kEsperaDetenido);
        e && !base::Is(e, plataforma::ErrServicioNoInstalado)) {
      return base::Errorf("el servicio no se detuvo; sigue la versión anterior: %w", e);
    }
  }

  auto [propia, errPropia] = p.entorno.RutaEjecutable();
  if (errPropia) return errPropia;
  if (!esLaInstalada(p.entorno, propia)) {
    base::Error ultimo;
    for (int intento = 0; intento < kIntentosCopia; ++intento) {
      // The image this process started from, never the file its path names now: a user who
      // may write that folder could have put another program there, which would run as the
      // service.
      auto [imagen, errImagen] = p.entorno.EjecutableRetenido();
      if (errImagen) {
        ultimo = errImagen;
        break;
      }
      ultimo = CopiarArchivo(p.archivos, *imagen, RutaInstalada(p.entorno));
      if (!ultimo) break;
      (void)p.reloj->Dormir({}, kPausaCopia);
    }
    if (ultimo) {
      if (instalado) (void)p.servicios.Iniciar(def);  // the previous version runs on
      return base::Errorf("no se pudo copiar el agente a %s (sigue la versión anterior): %w",
                          base::Utf8DeRuta(DirInstalacion(p.entorno)), ultimo);
    }
  }
  // Also over an existing registration: one half made by an earlier failure, or made by an
  // older layout with another path, is given this version's whole definition.
  if (base::Error e = p.servicios.Instalar(def)) {
    // A service that ran is not left stopped: its registration, unrepaired, still stands.
    if (instalado) (void)p.servicios.Iniciar(def);
    return base::Errorf("no se pudo instalar el servicio: %w", e);
  }
  // Before the start, so that its first event is shown with its text. Without it the service
  // runs all the same, its events shown less well: said, and not a failure.
  if (base::Error e = p.eventos.RegistrarFuente(kFuenteEventos, base::Utf8DeRuta(RutaInstalada(p.entorno)))) {
    (void)p.consola.EscribirSalida(base::Sprintf("No se pudo registrar el agente en el Visor de eventos: %v\n", e));
  }
  if (base::Error e = ArrancarInstalado(p)) return base::Errorf("el servicio no arrancó: %w", e);
  return {};
}

void BorrarInstalacion(Plataforma& p) {
  const std::filesystem::path dir = DirInstalacion(p.entorno);
  if (auto [propia, err] = p.entorno.RutaEjecutable(); err || !esLaInstalada(p.entorno, propia)) {
    (void)plataforma::BorrarArbol(p.archivos, dir);
    return;
  }
  // This process runs from the folder: cmd, started by its full path from the system
  // directory (and working there), removes it once this process has had time to end.
  auto [sistema, err] = p.entorno.DirSistema();
  if (err) return;
  plataforma::PedidoProceso cmd;
  cmd.ejecutable = base::Utf8DeRuta(sistema / "cmd.exe");
  cmd.lineaExacta = "/c ping 127.0.0.1 -n 3 >nul & rmdir /s /q \"" + base::Utf8DeRuta(dir) + "\"";
  cmd.directorio = base::Utf8DeRuta(sistema);
  (void)p.procesos.IniciarDesacoplado(cmd);
}

base::Error EscribirArchivoUTF8(plataforma::Archivos& archivos, const std::filesystem::path& ruta,
                                std::string_view contenido) {
  auto [archivo, err] = archivos.Crear(ruta);
  if (err) return err;
  if (base::Error e = archivo->Escribir(std::string("\xEF\xBB\xBF") + std::string(contenido))) return e;
  return archivo->Cerrar();
}

base::Error EscribirResultado(plataforma::Archivos& archivos, std::string_view ruta, std::string_view mensaje,
                              base::Error err) {
  if (ruta.empty()) return err;
  const std::string contenido = err ? "ERROR\r\n" + MensajeParaCliente(err) : "OK\r\n" + std::string(mensaje);
  const base::Error escrito = EscribirArchivoUTF8(archivos, base::RutaDeUtf8(ruta), contenido);
  return err ? err : escrito;
}

std::string MensajeParaCliente(const base::Error& err) {
  const std::string texto = err ? err.Mensaje() : std::string();
  std::string unido;
  std::size_t i = 0;
  while (i < texto.size()) {
    while (i < texto.size() && std::isspace(static_cast<unsigned char>(texto[i])) != 0) ++i;
    const std::size_t inicio = i;
    while (i < texto.size() && std::isspace(static_cast<unsigned char>(texto[i])) == 0) ++i;
    if (i > inicio) unido += (unido.empty() ? "" : " ") + texto.substr(inicio, i - inicio);
  }
  if (unido.empty()) return "Error desconocido";
  return base::ConPrimeraMayuscula(unido);
}

base::Error Actualizar(Plataforma& p, std::span<const std::string> argumentos) {
  std::string resultado;
  base::Opciones opciones("actualizar");
  opciones.Texto("resultado", &resultado, "", "archivo donde dejar el resultado");
  if (base::Error e = opciones.Parsear(argumentos)) return e;
  if (base::Error e = ExigirAdmin(p.consola)) return EscribirResultado(p.archivos, resultado, "", e);
  if (base::Error e = InstalarYArrancar(p)) return EscribirResultado(p.archivos, resultado, "", e);
  return EscribirResultado(
      p.archivos, resultado,
      base::Sprintf("Agente actualizado a la versión %s y corriendo.", base::ajustes::kVersionAgente), {});
}

base::Error Desinstalar(Plataforma& p, std::span<const std::string> argumentos) {
  bool conservar = false;
  base::Opciones opciones("uninstall");
  opciones.Interruptor("conservar-archivos", &conservar, false,
                       "no borrar Program Files (lo hace el desinstalador de Windows)");
  if (base::Error e = opciones.Parsear(argumentos)) return e;
  if (base::Error e = ExigirAdmin(p.consola)) return e;

  const plataforma::DefinicionServicio def = ServicioInstalado(p.entorno);
  // The stop is waited for until STOPPED and the process's end, within its bound, before the
  // registration goes. A service still running would write its configuration back, and keep
  // RustDesk, once its data had gone: then nothing is removed.
  if (base::Error e = p.servicios.Detener(def, kEsperaDetenido);
      e && !base::Is(e, plataforma::ErrServicioNoInstalado)) {
    return base::Errorf("el servicio no se detuvo; no se quitó nada: %w", e);
  }
  // "not installed" in English: the text a service wrapper gives for a service that is gone.
  if (base::Error e = p.servicios.Desinstalar(def);
      e && !base::Is(e, plataforma::ErrServicioNoInstalado) && e.Mensaje().find("not installed") == std::string::npos) {
    return e;
  }
  if (base::Error e = p.eventos.QuitarFuente(kFuenteEventos)) {
    (void)p.consola.EscribirSalida(base::Sprintf("No se pudo quitar el agente del Visor de eventos: %v\n", e));
  }

  const config::Almacen almacen = AlmacenDe(p);
  auto [cfg, errCfg] = almacen.Cargar();
  std::unique_ptr<remoto::RustDesk> rustdesk = RustDeskDe(p);
  // An agent-installed RustDesk goes, also when no link is left (the usage text says so): the
  // configuration says so, or the mark of the agent's installation does.
  const bool propio = (!errCfg || base::Is(errCfg, config::ErrNoVinculado)) &&
                      (cfg.RustDeskPropio || rustdesk->InstaladoPorAgente(almacen.Dir()));
  if (propio && rustdesk->Instalado()) {
    (void)p.consola.EscribirSalida("Quitando el soporte remoto (RustDesk)...\n");
    if (base::Error e = rustdesk->Desinstalar(almacen.Dir()); base::Is(e, remoto::ErrQuitadoAlReiniciar)) {
      (void)p.consola.EscribirSalida(e.Mensaje() + ".\n");
    } else if (e) {
      (void)p.consola.EscribirSalida(base::Sprintf("No se pudo quitar RustDesk: %v\n", e));
    }
  }
  if (base::Error e = almacen.Borrar()) return e;
  if (!conservar) BorrarInstalacion(p);
  return p.consola.EscribirSalida("Servicio quitado, vínculos borrados y agente desinstalado.\n");
}

}  // namespace app
