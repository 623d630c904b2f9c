// RustDesk in the Windows tests' prefix: the real platform under Wine, the stand-in rustdesk.exe
// (tests/programas/rustdesk.cpp) with its files and its installer package, served by the HTTP
// peer, and the cleaning that leaves the prefix without RustDesk.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/reloj.h"
#include "base/ruta.h"
#include "contratos/par_http.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/servicios_ajenos_windows.h"
#include "plataforma/windows/sha256_windows.h"
#include "plataforma/windows/win32.h"
#include "plataforma/windows/wmi_windows.h"
#include "remoto/rustdesk.h"
#include "support/dir_temporal.h"

namespace pruebas {

namespace fs = std::filesystem;
using Lineas = std::vector<std::string>;

// The stand-in's package (tests/programas/rustdesk.wxs).
constexpr const char* kCodigoProducto = "{6E2A1B3C-4D5E-4F60-8172-93A4B5C6D7E8}";
constexpr const char* kPaquete = "rustdesk-prueba.msi";

inline std::string LeerArchivo(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline Lineas LineasDe(const fs::path& ruta) {
  Lineas lineas;
  std::istringstream texto(LeerArchivo(ruta));
  for (std::string linea; std::getline(texto, linea);) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    lineas.push_back(linea);
  }
  return lineas;
}

inline bool ClaveExiste(const std::string& clave) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, plataforma::windows::Ancho(clave).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return false;
  RegCloseKey(h);
  return true;
}

// Short limits: the stand-in answers at once unless told to misbehave.
inline remoto::PlazosRustDesk Cortos() {
  remoto::PlazosRustDesk p;
  p.instalarServicio = std::chrono::seconds(30);
  p.servicioCreado = std::chrono::seconds(2);
  p.orden = std::chrono::seconds(3);
  p.arranque = std::chrono::seconds(10);
  p.parada = std::chrono::seconds(2);
  p.sondeo = std::chrono::milliseconds(100);
  p.intentosID = 4;
  p.pausaID = std::chrono::milliseconds(100);
  return p;
}

// RustDesk in this test prefix: the real platform, the stand-in and its files, and a way to
// leave the prefix without any of it.
class RustDeskEnPrefijo {
 protected:
  remoto::PlataformaRemota Plataforma() {
    remoto::PlataformaRemota p{entorno_, archivos_, registro_, servicios_, procesos_, wmi_, reloj_, http_, sha256_};
    // The tests' data folder is a temporary one of their own, made before.
    p.protegerDatos = [] { return base::Error(); };
    return p;
  }
  remoto::RustDesk Nuevo(remoto::OrigenInstalador origen = {}) {
    return remoto::RustDesk(Plataforma(), std::move(origen), Cortos());
  }

  static fs::path Paquete() { return fs::path(CORVIALTEX_RUSTDESK).parent_path() / kPaquete; }
  std::string Url(const std::string& ruta) const {
    return "http://127.0.0.1:" + std::to_string(contratos::PuertosParHttp().http) + ruta;
  }
  std::string Sha256(const fs::path& ruta) {
    auto calculo = sha256_.Nuevo().valor;
    EXPECT_FALSE(calculo->Agregar(LeerArchivo(ruta)));
    return plataforma::HexSha256(calculo->Terminar().valor);
  }

  fs::path Carpeta() { return Nuevo().RutaExe().parent_path(); }
  fs::path Junto(const char* nombre) { return Carpeta() / nombre; }
  // The stand-in in RustDesk's folder without its package, for its misbehaviours.
  void PonerSustituto(const std::string& comportamiento) {
    fs::create_directories(Carpeta());
    fs::copy_file(CORVIALTEX_RUSTDESK, Nuevo().RutaExe(), fs::copy_options::overwrite_existing);
    Comportamiento(comportamiento);
  }
  void Comportamiento(const std::string& texto) { std::ofstream(Junto("comportamiento.txt")) << texto; }
  // The stand-in's calls, without the service's own starts.
  Lineas Llamadas() {
    Lineas r;
    for (const std::string& l : LineasDe(Junto("llamadas.txt"))) {
      if (l != "--service") r.push_back(l);
    }
    return r;
  }

  plataforma::ResultadoProceso Sistema(const std::string& programa, std::vector<std::string> argumentos) {
    plataforma::PedidoProceso p;
    p.ejecutable = base::Utf8DeRuta(entorno_.DirSistema().valor / programa);
    p.argumentos = std::move(argumentos);
    p.limite = std::chrono::seconds(60);
    p.capturarSalida = true;
    return procesos_.Ejecutar(p).valor;
  }

  plataforma::MarchaServicio Marcha() {
    auto conexion = servicios_.Conectar().valor;
    auto [servicio, err] = conexion->Abrir(remoto::kServicioRustDesk);
    if (err) return plataforma::MarchaServicio::Detenido;
    return servicio->Marcha().valor;
  }
  bool ServicioExiste() { return !servicios_.Conectar().valor->Abrir(remoto::kServicioRustDesk).error; }

  // RustDesk gone from the prefix: its processes, its package, its service, its folder, its
  // entries and its shortcut.
  void Limpiar() {
    (void)Sistema("taskkill.exe", {"/F", "/IM", "rustdesk.exe"});
    if (ClaveExiste(std::string(remoto::kClaveDesinstalar) + "\\" + kCodigoProducto)) {
      (void)Sistema("msiexec.exe", {"/x", kCodigoProducto, "/qn", "/norestart"});
    }
    {
      const plataforma::windows::ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
      const plataforma::windows::ServicioPropio s(OpenServiceW(scm.get(), L"RustDesk", SERVICE_ALL_ACCESS));
      if (s) DeleteService(s.get());
    }
    std::error_code ec;
    fs::remove_all(Carpeta(), ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, plataforma::windows::Ancho(remoto::kEntradaPropiaRustDesk).c_str());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, plataforma::windows::Ancho(remoto::kClaveInicio).c_str(), L"RustDesk Tray");
    fs::remove(AccesoBandeja(), ec);
  }
  fs::path AccesoBandeja() {
    return fs::path(entorno_.Variable("ProgramData")) / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
           "Startup" / "RustDesk Tray.lnk";
  }

  plataforma::windows::EntornoWindows entorno_;
  plataforma::windows::ArchivosWindows archivos_;
  plataforma::windows::RegistroWindows registro_;
  plataforma::windows::ServiciosAjenosWindows servicios_;
  plataforma::windows::ProcesosWindows procesos_;
  plataforma::windows::WmiWindows wmi_;
  plataforma::windows::Sha256Windows sha256_;
  std::shared_ptr<const base::Reloj> reloj_ = std::make_shared<base::RelojSistema>();
  std::shared_ptr<plataforma::ClienteHttp> http_ = std::make_shared<plataforma::windows::ClienteHttpWinHttp>();
  DirTemporal datos_;
};

}  // namespace pruebas
