// RustDesk's installation and removal: the official installer downloaded and checked against
// its digest, installed silently by msiexec while nobody can swap it, and removed again.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/json.h"
#include "base/json_leer.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "remoto/rustdesk.h"

namespace remoto {
namespace {

constexpr std::size_t kTrozoLectura = 1 << 16;

std::string nombreInstalador() { return base::Sprintf("rustdesk-%s.msi", base::ajustes::kVersionRustDesk); }

// A version's numbers without the zeros that end it: "1.4.9.0" is "1.4.9".
std::vector<std::string_view> numeros(std::string_view version) {
  std::vector<std::string_view> r;
  for (std::size_t inicio = 0;;) {
    const std::size_t punto = version.find('.', inicio);
    r.push_back(base::RecortarBlancos(version.substr(inicio, punto - inicio)));
    if (punto == std::string_view::npos) break;
    inicio = punto + 1;
  }
  while (r.size() > 1 && (r.back() == "0" || r.back().empty())) r.pop_back();
  return r;
}

bool mismaVersion(std::string_view a, std::string_view b) {
  return !base::RecortarBlancos(a).empty() && numeros(a) == numeros(b);
}

// What identifies one installation of RustDesk.
struct Identidad {
  std::string version;
  std::string codigoProducto;
  std::int64_t tamano = -1;
};

// A mark that cannot be read, or one written before msiexec ran, names no installation.
std::optional<Identidad> leerMarca(std::string_view texto) {
  auto [doc, err] = base::json::ParsearDocumento(texto);
  if (err || !doc.Raiz().is_object()) return std::nullopt;
  Identidad id;
  if (doc.LeerTexto(doc.Raiz(), "version", id.version) ||
      doc.LeerTexto(doc.Raiz(), "codigoProducto", id.codigoProducto) ||
      doc.LeerEntero(doc.Raiz(), "tamano", id.tamano) || id.version.empty() || id.tamano < 0) {
    return std::nullopt;
  }
  return id;
}

// Deletes a file when it goes out of scope, whatever happened.
class Borrador {
 public:
  Borrador(plataforma::Archivos& archivos, std::filesystem::path ruta) : archivos_(archivos), ruta_(std::move(ruta)) {}
  ~Borrador() { (void)archivos_.Borrar(ruta_); }
  Borrador(const Borrador&) = delete;
  Borrador& operator=(const Borrador&) = delete;

 private:
  plataforma::Archivos& archivos_;
  std::filesystem::path ruta_;
};

}  // namespace

const base::Error& ErrQuitadoAlReiniciar = base::Centinela("RustDesk se terminará de quitar al reiniciar el equipo");

OrigenInstalador OrigenOficial() {
  return {std::string(base::ajustes::kUrlInstaladorRustDesk), std::string(base::ajustes::kSha256InstaladorRustDesk)};
}

std::filesystem::path RustDesk::RutaLogInstalacion(const std::filesystem::path& dir) {
  return dir / "rustdesk-instalacion.log";
}

std::filesystem::path RustDesk::RutaMarcaPropia(const std::filesystem::path& dir) {
  return dir / "rustdesk-propio.json";
}

base::Resultado<std::string> RustDesk::marca() const {
  auto [tamano, err] = p_.archivos.Tamano(RutaExe());
  if (err) return {{}, err};
  const base::Json j = {{"version", std::string(base::ajustes::kVersionRustDesk)},
                        {"codigoProducto", codigoProductoMSI()},
                        {"tamano", tamano}};
  return base::CodificarJSON(j, base::EstiloJSON::Compacto);
}

void RustDesk::quitarMarcas(const std::filesystem::path& dir) {
  (void)p_.archivos.Borrar(RutaMarcaPropia(dir));
  // Also msiexec's log: an older agent's mark (below) of an installation that is gone.
  (void)p_.archivos.Borrar(RutaLogInstalacion(dir));
}

bool RustDesk::InstaladoPorAgente(const std::filesystem::path& dir) {
  // Once RustDesk is gone nothing marks it any longer: a RustDesk the customer installs later
  // is the customer's.
  if (!Instalado()) {
    quitarMarcas(dir);
    return false;
  }
  const std::string codigo = codigoProductoMSI();
  auto [texto, err] = p_.archivos.Leer(RutaMarcaPropia(dir));
  if (!err) {
    // The same version from the same package, the executable of the same size: one updated
    // since, or removed and installed again by the customer, is not the one marked.
    const std::optional<Identidad> marcada = leerMarca(texto);
    if (!marcada) return false;
    auto [tamano, errTamano] = p_.archivos.Tamano(RutaExe());
    return !errTamano && static_cast<std::int64_t>(tamano) == marcada->tamano &&
           base::IgualSinMayusculasAscii(codigo, marcada->codigoProducto) &&
           mismaVersion(versionInstalada(codigo), marcada->version);
  }
  if (!base::Is(err, plataforma::ErrNoExiste)) return false;
  // Agents before the mark left only msiexec's log; their customers' RustDesk must not be
  // orphaned. Such a log counts while the installed RustDesk is the version this agent
  // installs: what such an agent installed, as far as can be told, and not one updated since
  // nor the customer's of another version. This agent writes its mark before msiexec runs, so
  // its own log never counts here. Claimed, the installation is marked: a later change is seen.
  auto [tipo, errTipo] = p_.archivos.Tipo(RutaLogInstalacion(dir));
  if (errTipo || tipo != plataforma::TipoEntrada::Archivo) return false;
  if (!mismaVersion(versionInstalada(codigo), base::ajustes::kVersionRustDesk)) return false;
  if (auto [nueva, errMarca] = marca(); !errMarca) (void)p_.archivos.EscribirAtomico(RutaMarcaPropia(dir), nueva);
  return true;
}

base::Resultado<std::string> RustDesk::resumenRetenido(plataforma::ArchivoRetenido& archivo) {
  auto [calculo, err] = p_.sha256.Nuevo();
  if (err) return {{}, err};
  for (;;) {
    auto [trozo, errLeer] = archivo.Leer(kTrozoLectura);
    if (errLeer) return {{}, errLeer};
    if (trozo.empty()) break;
    if (base::Error e = calculo->Agregar(trozo)) return {{}, e};
  }
  auto [resumen, errFin] = calculo->Terminar();
  if (errFin) return {{}, errFin};
  return {plataforma::HexSha256(resumen), {}};
}

base::Error RustDesk::comprobarUbicacion(plataforma::ArchivoRetenido& retenido, const std::filesystem::path& dir,
                                         const std::filesystem::path& instalador) {
  auto [final, err] = retenido.RutaFinal();
  if (err) return err;
  auto [dirFinal, errDir] = p_.archivos.RutaFinal(dir);
  if (errDir) return errDir;
  const std::filesystem::path esperada = dirFinal / instalador.filename();
  if (!base::IgualSinMayusculas(base::Utf8DeRuta(final), base::Utf8DeRuta(esperada))) {
    return base::Errorf("el instalador retenido está en %s y no en %s", base::Utf8DeRuta(final),
                        base::Utf8DeRuta(esperada));
  }
  return {};
}

base::Resultado<plataforma::ResultadoProceso> RustDesk::msiexec(std::vector<std::string> argumentos) {
  // Elevated commands often run from a download folder, where a planted msiexec.exe would
  // otherwise be found first: the system's own, by full path.
  auto [sistema, err] = p_.entorno.DirSistema();
  if (err) return {{}, err};
  plataforma::PedidoProceso pedido;
  pedido.ejecutable = base::Utf8DeRuta(sistema / "msiexec.exe");
  pedido.argumentos = std::move(argumentos);
  auto r = ejecutar(std::move(pedido), plazos_.msiexec);
  if (!r.error && r.valor.codigoSalida != 0 && r.valor.codigoSalida != kExitoConReinicio) {
    r.error = base::Errorf("msiexec terminó con el código %d", r.valor.codigoSalida);
  }
  return r;
}

base::Error RustDesk::Instalar(const std::filesystem::path& dir, const FnProgreso& progreso) {
  if (base::Error e = InstalarPaquete(dir, progreso)) return e;
  return Preparar();
}

base::Error RustDesk::InstalarPaquete(const std::filesystem::path& dir, const FnProgreso& progreso) {
  if (!p_.protegerDatos) return base::NewError("instalar RustDesk: la carpeta de datos no tiene quién la proteja");
  if (base::Error e = p_.protegerDatos()) return base::Errorf("instalar RustDesk: %w", e);
  const std::filesystem::path instalador = dir / nombreInstalador();
  const Borrador borrador(p_.archivos, instalador);
  if (base::Error e =
          Descargar({*p_.http, p_.archivos, p_.sha256, p_.reloj, p_.detener}, origen_, instalador, progreso)) {
    const base::Error err = base::Errorf("descargar RustDesk: %w", e);
    return base::Is(e, plataforma::ErrHttpCancelado) ? detenida(err) : err;
  }

  // From its check until msiexec has ended, nobody may change, rename or delete the installer.
  auto [retenido, errRetener] = p_.archivos.Retener(instalador);
  if (errRetener) return base::Errorf("descargar RustDesk: %w", errRetener);
  auto [resumen, errResumen] = resumenRetenido(*retenido);
  if (errResumen) return base::Errorf("descargar RustDesk: %w", errResumen);
  if (resumen != origen_.sha256) {
    return base::Errorf("descargar RustDesk: el archivo descargado no es el oficial (SHA-256 %s)", resumen);
  }
  // msiexec opens it by its path: that path must lead to the very file checked.
  if (base::Error e = comprobarUbicacion(*retenido, dir, instalador)) return base::Errorf("descargar RustDesk: %w", e);
  const std::filesystem::path log = RutaLogInstalacion(dir);
  const std::string rutaLog = base::Utf8DeRuta(log);
  // A mark that names no installation yet: whatever msiexec does, its log is no older agent's
  // mark, and only an installation that succeeds is named.
  if (base::Error e = p_.archivos.EscribirAtomico(RutaMarcaPropia(dir), "{}")) {
    return base::Errorf("instalar RustDesk: %w", e);
  }
  auto [r, err] = msiexec({"/i", base::Utf8DeRuta(instalador), "/qn", "/norestart", "CREATESTARTMENUSHORTCUTS=N",
                           "CREATEDESKTOPSHORTCUTS=N", "INSTALLPRINTER=N", "/l*v", rutaLog});
  retenido.reset();
  if (base::Is(err, ErrOperacionDetenida)) return err;
  if (err) return base::Errorf("el instalador de RustDesk falló (%v); detalle en %s", err, rutaLog);
  if (!Instalado()) {
    return base::Errorf("el instalador terminó pero no está %s; detalle en %s", base::Utf8DeRuta(RutaExe()), rutaLog);
  }
  auto [texto, errMarca] = marca();
  if (!errMarca) errMarca = p_.archivos.EscribirAtomico(RutaMarcaPropia(dir), texto);
  if (errMarca) return base::Errorf("RustDesk quedó instalado pero no se pudo anotar como del agente: %w", errMarca);
  return {};
}

base::Error RustDesk::Desinstalar(const std::filesystem::path& dir) {
  // Still running or not, the removal goes on; only a stop ends it here.
  if (base::Error err = Apagar(); base::Is(err, ErrOperacionDetenida)) return err;
  const auto quitado = [&] {
    quitarMarcas(dir);
    return base::Error();
  };
  bool alReiniciar = false;  // msiexec finishes the removal at the next restart
  if (const std::string codigo = codigoProductoMSI(); !codigo.empty()) {
    auto [r, err] = msiexec({"/x", codigo, "/qn", "/norestart"});
    if (base::Is(err, ErrOperacionDetenida)) return err;
    if (!Instalado()) {
      (void)p_.registro.BorrarArbol(kEntradaPropiaRustDesk);
      return quitado();
    }
    alReiniciar = !err && r.codigoSalida == kExitoConReinicio;
  }
  if (!Instalado()) return quitado();
  // RustDesk's own removal: no installer package is registered, or removing it left the
  // executable in place, whatever msiexec answered.
  base::Error err = rustdesk(plazos_.instalarServicio, {"--uninstall"}).error;
  if (base::Is(err, ErrOperacionDetenida)) return err;
  if (!Instalado()) return quitado();
  // Still there: still the agent's, marks included.
  if (alReiniciar) return ErrQuitadoAlReiniciar;
  if (err) return err;
  return base::Errorf("RustDesk sigue en %s después de quitarlo", base::Utf8DeRuta(RutaExe()));
}

}  // namespace remoto
