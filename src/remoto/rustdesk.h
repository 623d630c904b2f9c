// RustDesk on this PC: where it lives and whether it is there, its service put into the shape
// the agent needs (manual start, no tray at logon, stopped), its server and click-to-accept,
// switched on and off, its ID and whether a technician is connected. Everything goes through
// the platform; every command line it runs is listed here.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/reloj.h"
#include "plataforma/archivos.h"
#include "plataforma/entorno.h"
#include "plataforma/http.h"
#include "plataforma/procesos.h"
#include "plataforma/registro.h"
#include "plataforma/servicios_ajenos.h"
#include "plataforma/sha256.h"
#include "plataforma/wmi.h"
#include "remoto/controlador.h"
#include "remoto/descarga.h"
#include "remoto/progreso.h"

namespace remoto {

// What the RustDesk operations go through. The references must outlive them.
struct PlataformaRemota {
  plataforma::Entorno& entorno;
  plataforma::Archivos& archivos;
  plataforma::Registro& registro;
  plataforma::ServiciosAjenos& servicios;
  plataforma::Procesos& procesos;
  plataforma::Wmi& wmi;
  std::shared_ptr<const base::Reloj> reloj;
  std::shared_ptr<plataforma::ClienteHttp> http;
  plataforma::Sha256& sha256;
  // Makes the agent's data folders, where the installer and its log go, the system's and the
  // administrators' alone, before anything is written there. Without it nothing is installed.
  std::function<base::Error()> protegerDatos{};
  // Ends every operation at once wherever it is (a pause, a wait for the service, a child
  // process, the download), with ErrOperacionDetenida; none by default.
  std::stop_token detener{};
};

OrigenInstalador OrigenOficial();

// msiexec's "success, restart required".
inline constexpr int kExitoConReinicio = 3010;

// A removal that msiexec finishes at the next restart of the PC: RustDesk is still there, and
// still the agent's, until then.
extern const base::Error& ErrQuitadoAlReiniciar;

inline constexpr const char* kServicioRustDesk = "RustDesk";
inline constexpr const char* kClaveDesinstalar = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kEntradaPropiaRustDesk =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RustDesk";
inline constexpr const char* kClaveInicio = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// How long RustDesk's command lines may take and how long its service is waited for: the
// product's values unless a test says otherwise.
struct PlazosRustDesk {
  base::Duracion instalarServicio = std::chrono::seconds(90);  // --install-service, --uninstall
  base::Duracion servicioCreado = std::chrono::seconds(60);    // after --install-service
  base::Duracion orden = std::chrono::seconds(20);             // --option, --get-id
  base::Duracion msiexec = std::chrono::minutes(15);           // installation and removal
  base::Duracion taskkill = std::chrono::minutes(2);
  base::Duracion arranque = std::chrono::seconds(30);
  base::Duracion parada = std::chrono::seconds(20);
  base::Duracion sondeo = std::chrono::milliseconds(500);
  int intentosID = 15;
  base::Duracion pausaID = std::chrono::seconds(2);
};

class RustDesk {
 public:
  explicit RustDesk(PlataformaRemota p, OrigenInstalador origen = OrigenOficial(), PlazosRustDesk plazos = {})
      : p_(std::move(p)), origen_(std::move(origen)), plazos_(plazos) {}

  // "<ProgramFiles or C:\Program Files>\RustDesk\rustdesk.exe".
  std::filesystem::path RutaExe() const;
  bool Instalado() const;
  base::Error AsegurarInicioManual();
  // Service present, manual start, no tray at logon, duplicate uninstall entry hidden, stopped.
  base::Error Preparar();
  base::Error Configurar(const Servidor& servidor);
  base::Resultado<std::string> Encender();
  base::Resultado<std::string> LeerID();
  // Fails when the service cannot be opened, and when RustDesk still runs after the stop,
  // the wait and taskkill: the controller then tries again at its next pass.
  base::Error Apagar();
  bool Encendido();
  // Whether a technician is connected: RustDesk's connection manager runs, from RustDesk's
  // executable at RutaExe (the process's image as the system recorded it).
  bool SesionActiva();

  // Installation and removal, with dir the agent's data directory: the installer is
  // downloaded there, msiexec's log stays there, and so does the mark of the agent's
  // installation, which names that installation (RustDesk's version, its package's product
  // code, the executable's size).
  static std::filesystem::path RutaLogInstalacion(const std::filesystem::path& dir);
  static std::filesystem::path RutaMarcaPropia(const std::filesystem::path& dir);
  // Whether the RustDesk of this PC is the one the agent installed: the one its mark names.
  // RustDesk found gone takes the mark and msiexec's log with it.
  bool InstaladoPorAgente(const std::filesystem::path& dir);
  // Download, verify, install silently and mark as the agent's; not yet prepared. The
  // progress callback may be empty.
  base::Error InstalarPaquete(const std::filesystem::path& dir, const FnProgreso& progreso);
  // InstalarPaquete, then Preparar.
  base::Error Instalar(const std::filesystem::path& dir, const FnProgreso& progreso);
  // Stops and removes RustDesk. Succeeds only once it is gone, and then the mark of the agent's
  // installation goes too; ErrQuitadoAlReiniciar when msiexec finishes it at the next restart.
  base::Error Desinstalar(const std::filesystem::path& dir);

 private:
  // An open service and the connection it came through.
  struct ServicioAbierto {
    std::unique_ptr<plataforma::ConexionServicios> conexion;
    std::unique_ptr<plataforma::ServicioAjeno> servicio;
  };

  // The stop's error, with what it ended (a child, the download) when there was something.
  static base::Error detenida(const base::Error& durante = {});
  // Runs a child within that limit and the operations' stop; a child ended by the stop is
  // the operation's stop.
  base::Resultado<plataforma::ResultadoProceso> ejecutar(plataforma::PedidoProceso pedido, base::Duracion limite);
  // Runs RustDesk once with its output captured.
  base::Resultado<std::string> rustdesk(base::Duracion limite, const std::vector<std::string>& argumentos);
  std::string codigoProductoMSI() const;
  // What the uninstall entries say of RustDesk's version: its package's, or else its own.
  std::string versionInstalada(const std::string& codigoProducto) const;
  // The mark's text for the RustDesk now installed; fails when it cannot be read.
  base::Resultado<std::string> marca() const;
  void quitarMarcas(const std::filesystem::path& dir);
  void ocultarEntradaDuplicada();
  base::Error asegurarServicio();
  bool servicioExiste();
  base::Error ponerInicioManual();
  void quitarBandejaAlIniciar();
  base::Resultado<ServicioAbierto> abrirServicio();
  // Whether the service reached that state within the limit; fails only when stopped.
  base::Resultado<bool> esperarEstado(plataforma::ServicioAjeno& servicio, plataforma::MarchaServicio deseado,
                                      base::Duracion limite);
  // False when the stop came first.
  [[nodiscard]] bool pausa(base::Duracion d) const { return p_.reloj->Dormir(p_.detener, d); }
  // The digest of a file held so that nobody can change it until the holder lets go.
  base::Resultado<std::string> resumenRetenido(plataforma::ArchivoRetenido& archivo);
  // The held installer is really dir's file of that name, no link on the way leading elsewhere.
  base::Error comprobarUbicacion(plataforma::ArchivoRetenido& retenido, const std::filesystem::path& dir,
                                 const std::filesystem::path& instalador);
  // msiexec from the system directory, waited for.
  base::Resultado<plataforma::ResultadoProceso> msiexec(std::vector<std::string> argumentos);

  PlataformaRemota p_;
  OrigenInstalador origen_;
  PlazosRustDesk plazos_;
};

}  // namespace remoto
