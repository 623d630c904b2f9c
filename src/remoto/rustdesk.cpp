/*
 * Drives RustDesk through its command line, its Windows service, the registry and WMI, keeping no
 * result between calls: each question is put to the system again. Children go through ejecutar,
 * which gives them a time limit and the stop token and reports one ended by the stop as
 * ErrOperacionDetenida; the retry loop and the steps that tolerate failures still let that error
 * through. Preparar needs the service to exist before it can set its start type and turn it off.
 * Encender starts the service and then polls for the ID, while Apagar stops it, kills the
 * remaining processes and judges by the service's state.
 */
#include "remoto/rustdesk.h"

#include <algorithm>
#include <cstdint>

#include "base/formato.h"
#include "base/ruta.h"
#include "base/texto.h"

namespace remoto {

namespace {

// RustDesk's connection manager runs with this argument for as long as a technician is
// connected (its own executable's process: see SesionActiva).
constexpr std::string_view kMarcaConexion = "--cm";
// Looked for in the output of runs that exited with 0: rustdesk() turns such a run into an error.
constexpr std::string_view kSinPrivilegios = "privileges required";

// "123456789" passes; "123 456 789" does not, since callers trim only the ends. The size test also
// rejects empty text, for which all_of alone would answer true.
bool esID(std::string_view texto) {
  return texto.size() >= 6 && texto.size() <= 12 &&
         std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// For error messages only: nothing is quoted, so the result cannot be split back into arguments.
std::string unir(const std::vector<std::string>& partes) {
  std::string r;
  for (const auto& p : partes) r += (r.empty() ? "" : " ") + p;
  return r;
}

}  // namespace

std::filesystem::path RustDesk::RutaExe() const {
  return plataforma::CarpetaDe(p_.entorno, "ProgramFiles", "C:\\Program Files", {"RustDesk", "rustdesk.exe"});
}

bool RustDesk::Instalado() const {
  // A path that cannot be queried counts as not installed; an entry of any kind there, not just a
  // file, counts as installed.
  auto [tipo, err] = p_.archivos.Tipo(RutaExe());
  return !err && tipo != plataforma::TipoEntrada::NoExiste;
}

// Both errors are wrapped, so base::Is still recognises the stop while the message keeps what it
// interrupted.
base::Error RustDesk::detenida(const base::Error& durante) {
  if (!durante) return ErrOperacionDetenida;
  return base::Errorf("%w: %w", ErrOperacionDetenida, durante);
}

// Only a stop is translated here. A nonzero exit code and tiempoAgotado stay in the result for the
// caller to judge.
base::Resultado<plataforma::ResultadoProceso> RustDesk::ejecutar(plataforma::PedidoProceso pedido,
                                                                 base::Duracion limite) {
  pedido.limite = std::chrono::duration_cast<std::chrono::milliseconds>(limite);
  pedido.detener = p_.detener;
  auto r = p_.procesos.Ejecutar(pedido);
  if (base::Is(r.error, plataforma::ErrProcesoDetenido)) r.error = detenida(r.error);
  return r;
}

base::Resultado<std::string> RustDesk::rustdesk(base::Duracion limite, const std::vector<std::string>& argumentos) {
  plataforma::PedidoProceso pedido;
  pedido.ejecutable = base::Utf8DeRuta(RutaExe());
  pedido.argumentos = argumentos;
  pedido.capturarSalida = true;
  auto [r, err] = ejecutar(std::move(pedido), limite);
  if (err) return {{}, err};
  if (r.tiempoAgotado) return {{}, base::Errorf("RustDesk no respondió (%s)", unir(argumentos))};
  if (r.codigoSalida != 0) return {{}, base::Errorf("rustdesk.exe terminó con el código %d", r.codigoSalida)};
  // A view into r.salida: the error below copies it, and the output is moved out only after its
  // last use.
  const std::string_view recortada = base::RecortarBlancos(r.salida);
  if (recortada.find(kSinPrivilegios) != std::string_view::npos) return {{}, base::NewError(std::string(recortada))};
  return {std::move(r.salida), {}};
}

// Packages are registered under a product code in braces, so RustDesk's own "RustDesk" entry is
// skipped. The first match wins; empty means no package was found or the registry could not be
// read.
std::string RustDesk::codigoProductoMSI() const {
  auto [subclaves, err] = p_.registro.Subclaves(kClaveDesinstalar);
  if (err) return {};
  for (const std::string& nombre : subclaves) {
    if (!nombre.starts_with("{")) continue;
    auto [visible, errLeer] = p_.registro.LeerTexto(std::string(kClaveDesinstalar) + "\\" + nombre, "DisplayName");
    if (errLeer) continue;
    // The whole name must match, letter case aside; an entry without DisplayName compares as empty
    // and is passed over.
    if (base::IgualSinMayusculasAscii(visible.value_or(""), "RustDesk")) return nombre;
  }
  return {};
}

// Empty when neither entry gives a version, which mismaVersion matches with nothing: an unknown
// version is never taken for the agent's.
std::string RustDesk::versionInstalada(const std::string& codigoProducto) const {
  const auto leer = [this](const std::string& entrada) {
    auto [version, err] = p_.registro.LeerTexto(entrada, "DisplayVersion");
    return err ? std::string() : version.value_or("");
  };
  std::string version;
  if (!codigoProducto.empty()) version = leer(std::string(kClaveDesinstalar) + "\\" + codigoProducto);
  return version.empty() ? leer(kEntradaPropiaRustDesk) : version;
}

void RustDesk::ocultarEntradaDuplicada() {
  // Without a package RustDesk's own entry is the only one, and hiding it would leave nothing in
  // the list.
  if (codigoProductoMSI().empty()) return;
  // RustDesk writes this entry besides the installer's own: marked, Programs and Features
  // lists RustDesk once. Never created when it is not there.
  (void)p_.registro.EscribirDwordSiExiste(kEntradaPropiaRustDesk, "SystemComponent", 1);
}

base::Error RustDesk::AsegurarInicioManual() { return ponerInicioManual(); }

base::Error RustDesk::Preparar() {
  if (base::Error err = asegurarServicio()) return err;
  if (base::Error err = ponerInicioManual()) return err;
  // This step and the next are best effort: they report nothing, and a failure in them does not
  // keep RustDesk from being stopped.
  quitarBandejaAlIniciar();
  ocultarEntradaDuplicada();
  return Apagar();
}

base::Error RustDesk::asegurarServicio() {
  if (servicioExiste()) return {};
  // Whatever it says, the service is what counts.
  if (base::Error err = rustdesk(plazos_.instalarServicio, {"--install-service"}).error;
      base::Is(err, ErrOperacionDetenida))
    return err;
  // Counted from the command's return, so with the default values the two together may take 90 +
  // 60 seconds.
  const base::Duracion limite = p_.reloj->Monotono() + plazos_.servicioCreado;
  for (;;) {
    // Looked at before the deadline is tested: a service that appears during the last pause still
    // counts, and a limit of zero still gets one look.
    if (servicioExiste()) return {};
    if (p_.reloj->Monotono() >= limite) break;
    if (!pausa(std::chrono::seconds(1))) return detenida();
  }
  return base::NewError("RustDesk no creó su servicio de Windows (--install-service)");
}

// Any failure to open it counts as absent, a failed connection to the service manager included.
bool RustDesk::servicioExiste() { return !abrirServicio().error; }

base::Error RustDesk::ponerInicioManual() {
  auto [abierto, err] = abrirServicio();
  if (err) return err;
  auto [config, errConfig] = abierto.servicio->Configuracion();
  if (errConfig) return errConfig;
  // Written only when it differs, so repeated calls leave the service's configuration alone.
  if (config.inicio == plataforma::InicioServicio::Manual) return {};
  return abierto.servicio->PonerInicio(plataforma::InicioServicio::Manual);
}

void RustDesk::quitarBandejaAlIniciar() {
  const std::filesystem::path acceso =
      plataforma::CarpetaDe(p_.entorno, "ProgramData", "C:\\ProgramData",
                            {"Microsoft", "Windows", "Start Menu", "Programs", "Startup", "RustDesk Tray.lnk"});
  (void)p_.archivos.Borrar(acceso);

  // The tray can also start from a value under the Run key, whose name is not assumed: each value
  // is judged by its text.
  auto [valores, err] = p_.registro.Valores(kClaveInicio);
  if (err) return;
  for (const std::string& valor : valores) {
    auto [texto, errLeer] = p_.registro.LeerTexto(kClaveInicio, valor);
    if (errLeer || !texto) continue;  // not a text value
    // The executable in any letter case; the tray argument exactly so.
    if (base::Minusculas(*texto).find("rustdesk.exe") != std::string::npos &&
        texto->find("--tray") != std::string::npos) {
      (void)p_.registro.BorrarValor(kClaveInicio, valor);
    }
  }
}

base::Error RustDesk::Configurar(const Servidor& servidor) {
  const std::pair<const char*, std::string> opciones[] = {
      {"approve-mode", "click"},
      {"custom-rendezvous-server", servidor.Host},
      {"relay-server", servidor.Host},
      {"key", servidor.Key},
  };
  // One run of RustDesk per option, in this order. The first failure ends the loop and the options
  // already set stay set; if approve-mode fails, the server is untouched.
  for (const auto& [opcion, valor] : opciones) {
    if (base::Error err = rustdesk(plazos_.orden, {"--option", opcion, valor}).error) {
      return base::Errorf("opción %s: %w", opcion, err);
    }
  }
  return {};
}

base::Resultado<RustDesk::ServicioAbierto> RustDesk::abrirServicio() {
  auto [conexion, err] = p_.servicios.Conectar();
  if (err) return {{}, err};
  auto [servicio, errAbrir] = conexion->Abrir(kServicioRustDesk);
  if (errAbrir) return {{}, base::Errorf("RustDesk no tiene su servicio instalado: %w", errAbrir)};
  // The connection travels with the service to stay open as long as it is used; ServicioAbierto
  // declares it first, so it is destroyed last.
  return {{std::move(conexion), std::move(servicio)}, {}};
}

// A state that cannot be read counts as not reached yet, and the polling goes on. With the default
// 500 ms, a 20-second limit gives about 40 looks; a limit of zero gives none.
base::Resultado<bool> RustDesk::esperarEstado(plataforma::ServicioAjeno& servicio, plataforma::MarchaServicio deseado,
                                              base::Duracion limite) {
  const base::Duracion hasta = p_.reloj->Monotono() + limite;
  while (p_.reloj->Monotono() < hasta) {
    auto [marcha, err] = servicio.Marcha();
    if (!err && marcha == deseado) return {true, {}};
    if (!pausa(plazos_.sondeo)) return {false, detenida()};
  }
  return {false, {}};
}

base::Resultado<std::string> RustDesk::Encender() {
  auto [abierto, err] = abrirServicio();
  if (err) return {{}, err};
  auto [marcha, errMarcha] = abierto.servicio->Marcha();
  if (errMarcha) return {{}, errMarcha};
  if (marcha != plataforma::MarchaServicio::Corriendo) {
    if (base::Error e = abierto.servicio->Arrancar()) {
      return {{}, base::Errorf("no arrancó el servicio de RustDesk: %w", e)};
    }
    auto [arranco, errEspera] =
        esperarEstado(*abierto.servicio, plataforma::MarchaServicio::Corriendo, plazos_.arranque);
    // An error here is the stop; running out of time is the plain false tested next.
    if (errEspera) return {{}, errEspera};
    if (!arranco) return {{}, base::NewError("el servicio de RustDesk no llegó a arrancar")};
  }
  base::Error ultimo;
  // The service may run before RustDesk can give its ID, so failures are retried and the last one
  // is returned. By default that is 15 tries of up to 20 seconds, each followed by 2 of pause: 330
  // seconds at worst. The service is left running even when no ID comes.
  for (int intento = 0; intento < plazos_.intentosID; ++intento) {
    auto [id, errID] = LeerID();
    if (!errID) return {id, {}};
    if (base::Is(errID, ErrOperacionDetenida)) return {{}, errID};
    ultimo = errID;
    if (!pausa(plazos_.pausaID)) return {{}, detenida()};
  }
  return {{}, ultimo};
}

base::Resultado<std::string> RustDesk::LeerID() {
  auto [salida, err] = rustdesk(plazos_.orden, {"--get-id"});
  if (err) return {{}, err};
  const std::string_view id = base::RecortarBlancos(salida);
  if (!esID(id)) return {{}, base::Errorf("RustDesk no devolvió un ID válido (%q)", id)};
  return {std::string(id), {}};
}

base::Error RustDesk::Apagar() {
  auto [abierto, err] = abrirServicio();
  if (err) return err;
  auto [marcha, errMarcha] = abierto.servicio->Marcha();
  // When the state cannot be read, the orderly stop is skipped and taskkill goes straight ahead.
  if (!errMarcha && marcha != plataforma::MarchaServicio::Detenido) {
    (void)abierto.servicio->Parar();
    // Still running at the end of the wait: taskkill ends it.
    if (base::Error e = esperarEstado(*abierto.servicio, plataforma::MarchaServicio::Detenido, plazos_.parada).error) {
      return e;
    }
  }
  // Also ends the RustDesk processes outside the service, such as the tray icon of the user
  // signed in. Started from the system directory, never by bare name.
  if (auto [sistema, errSistema] = p_.entorno.DirSistema(); !errSistema) {
    plataforma::PedidoProceso taskkill;
    taskkill.ejecutable = base::Utf8DeRuta(sistema / "taskkill.exe");
    // /F forces the end, /T takes child processes too, and /IM matches by image name, so a
    // rustdesk.exe running from any folder is ended.
    taskkill.argumentos = {"/F", "/T", "/IM", "rustdesk.exe"};
    // What it says does not matter: the service's state below does.
    if (base::Error e = ejecutar(std::move(taskkill), plazos_.taskkill).error; base::Is(e, ErrOperacionDetenida))
      return e;
  }
  // Read again because taskkill may have ended what the wait did not. Only a state that was read
  // and is not stopped makes this fail.
  auto [despues, errDespues] = abierto.servicio->Marcha();
  if (!errDespues && despues != plataforma::MarchaServicio::Detenido) {
    return base::NewError("RustDesk sigue en marcha después de apagarlo");
  }
  return {};
}

// False also when the service cannot be opened or its state read.
bool RustDesk::Encendido() {
  auto [abierto, err] = abrirServicio();
  if (err) return false;
  auto [marcha, errMarcha] = abierto.servicio->Marcha();
  return !errMarcha && marcha == plataforma::MarchaServicio::Corriendo;
}

bool RustDesk::SesionActiva() {
  // The order of the columns matters: the rows below are read by position, 0 for the command line
  // and 1 for the process ID.
  const plataforma::ConsultaWmi consulta{
      std::string(plataforma::kEspacioWmiPorDefecto),
      "Win32_Process",
      {{"CommandLine", plataforma::TipoWmi::Texto}, {"ProcessId", plataforma::TipoWmi::Natural}},
      "Name = 'rustdesk.exe'"};
  auto [filas, err] = p_.wmi.Consultar(consulta.espacio, consulta.Wql(), consulta.columnas);
  // False also covers a query that failed, so it means no session was seen.
  if (err) return false;
  // Both paths are normalised and compared without letter case, so a different spelling of the
  // same path still matches.
  const std::string instalado = base::Utf8DeRuta(RutaExe().lexically_normal());
  return std::any_of(filas.begin(), filas.end(), [&](const plataforma::FilaWmi& f) {
    const auto linea = f.Get<std::string>(0);
    const auto pid = f.Get<std::uint64_t>(1);
    // A row lacking either value is passed over, and the image path is asked for only when the
    // argument is present.
    if (!linea || !pid || linea->find(kMarcaConexion) == std::string::npos) return false;
    // Anyone can start a program with that argument and that name: only RustDesk's own
    // executable, where it is installed (a folder only administrators may write), counts.
    auto [imagen, errImagen] = p_.procesos.RutaImagen(static_cast<std::uint32_t>(*pid));
    return !errImagen && base::IgualSinMayusculas(base::Utf8DeRuta(imagen.lexically_normal()), instalado);
  });
}

}  // namespace remoto
