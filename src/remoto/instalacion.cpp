// RustDesk's installation and removal: the official installer downloaded and checked against
// its digest, installed silently by msiexec while nobody can swap it, and removed again.

#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "remoto/rustdesk.h"

namespace remoto {
namespace {

constexpr std::size_t kTrozoLectura = 1 << 16;

std::string nombreInstalador() { return base::Sprintf("rustdesk-%s.msi", base::ajustes::kVersionRustDesk); }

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

OrigenInstalador OrigenOficial() {
  return {std::string(base::ajustes::kUrlInstaladorRustDesk), std::string(base::ajustes::kSha256InstaladorRustDesk)};
}

std::filesystem::path RustDesk::RutaLogInstalacion(const std::filesystem::path& dir) {
  return dir / "rustdesk-instalacion.log";
}

bool RustDesk::InstaladoPorAgente(const std::filesystem::path& dir) const {
  auto [tipo, err] = p_.archivos.Tipo(RutaLogInstalacion(dir));
  return !err && tipo == plataforma::TipoEntrada::Archivo && Instalado();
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
  auto [r, err] = msiexec({"/i", base::Utf8DeRuta(instalador), "/qn", "/norestart", "CREATESTARTMENUSHORTCUTS=N",
                           "CREATEDESKTOPSHORTCUTS=N", "INSTALLPRINTER=N", "/l*v", rutaLog});
  retenido.reset();
  if (base::Is(err, ErrOperacionDetenida)) return err;
  if (err) return base::Errorf("el instalador de RustDesk falló (%v); detalle en %s", err, rutaLog);
  if (!Instalado()) {
    return base::Errorf("el instalador terminó pero no está %s; detalle en %s", base::Utf8DeRuta(RutaExe()), rutaLog);
  }
  return Preparar();
}

base::Error RustDesk::Desinstalar(const std::filesystem::path& dir) {
  // Still running or not, the removal goes on; only a stop ends it here.
  if (base::Error err = Apagar(); base::Is(err, ErrOperacionDetenida)) return err;
  // Once RustDesk is gone, so is the mark of the agent's installation: a RustDesk the
  // customer installs later is the customer's.
  const auto quitado = [&] {
    (void)p_.archivos.Borrar(RutaLogInstalacion(dir));
    return base::Error();
  };
  if (const std::string codigo = codigoProductoMSI(); !codigo.empty()) {
    base::Error err = msiexec({"/x", codigo, "/qn", "/norestart"}).error;
    if (base::Is(err, ErrOperacionDetenida)) return err;
    if (!err || !Instalado()) {
      if (Instalado()) return {};
      (void)p_.registro.BorrarArbol(kEntradaPropiaRustDesk);
      return quitado();
    }
  }
  if (!Instalado()) return quitado();
  // RustDesk's own removal: no installer package is registered, or removing it left the
  // executable in place.
  if (base::Error err = rustdesk(plazos_.instalarServicio, {"--uninstall"}).error) return err;
  if (!Instalado()) return quitado();
  return {};
}

}  // namespace remoto
