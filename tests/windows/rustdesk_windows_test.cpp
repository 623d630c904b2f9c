// RustDesk's operations on the real Windows layer under Wine, against the stand-in rustdesk.exe
// (tests/programas/rustdesk.cpp) and its installer package, which the HTTP peer serves over
// loopback and Wine's own msiexec installs. Every test leaves the prefix without RustDesk.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/ruta.h"
#include "contratos/par_http.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/servicios_ajenos_windows.h"
#include "plataforma/windows/sha256_windows.h"
#include "plataforma/windows/win32.h"
#include "plataforma/windows/wmi_windows.h"
#include "remoto/rustdesk.h"
#include "support/dir_temporal.h"

namespace remoto {
namespace {

namespace fs = std::filesystem;
using plataforma::windows::Ancho;
using Lineas = std::vector<std::string>;

// The stand-in's package (tests/programas/rustdesk.wxs).
constexpr const char* kCodigoProducto = "{6E2A1B3C-4D5E-4F60-8172-93A4B5C6D7E8}";
constexpr const char* kPaquete = "rustdesk-prueba.msi";

std::string LeerArchivo(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

Lineas LineasDe(const fs::path& ruta) {
  Lineas lineas;
  std::istringstream texto(LeerArchivo(ruta));
  for (std::string linea; std::getline(texto, linea);) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    lineas.push_back(linea);
  }
  return lineas;
}

bool ClaveExiste(const std::string& clave) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Ancho(clave).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Short limits: the stand-in answers at once unless told to misbehave.
PlazosRustDesk Cortos() {
  PlazosRustDesk p;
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

class RustDeskWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { Limpiar(); }
  void TearDown() override { Limpiar(); }

  PlataformaRemota Plataforma() {
    return {entorno_, archivos_, registro_, servicios_, procesos_, wmi_, reloj_, http_, sha256_};
  }
  RustDesk Nuevo(OrigenInstalador origen = {}) { return RustDesk(Plataforma(), std::move(origen), Cortos()); }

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
    auto [servicio, err] = conexion->Abrir(kServicioRustDesk);
    if (err) return plataforma::MarchaServicio::Detenido;
    return servicio->Marcha().valor;
  }
  bool ServicioExiste() { return !servicios_.Conectar().valor->Abrir(kServicioRustDesk).error; }

  // RustDesk gone from the prefix: its processes, its package, its service, its folder, its
  // entries and its shortcut.
  void Limpiar() {
    (void)Sistema("taskkill.exe", {"/F", "/IM", "rustdesk.exe"});
    if (ClaveExiste(std::string(kClaveDesinstalar) + "\\" + kCodigoProducto)) {
      (void)Sistema("msiexec.exe", {"/x", kCodigoProducto, "/qn", "/norestart"});
    }
    {
      const plataforma::windows::ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
      const plataforma::windows::ServicioPropio s(OpenServiceW(scm.get(), L"RustDesk", SERVICE_ALL_ACCESS));
      if (s) DeleteService(s.get());
    }
    std::error_code ec;
    fs::remove_all(Carpeta(), ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Ancho(kEntradaPropiaRustDesk).c_str());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, Ancho(kClaveInicio).c_str(), L"RustDesk Tray");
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
  pruebas::DirTemporal datos_;
};

// The whole life: downloaded slowly after two redirects, with progress; installed by
// msiexec; prepared, configured, switched on and off; removed with the mark of ownership.
TEST_F(RustDeskWindowsTest, InstallsThePackagePreparesConfiguresSwitchesAndRemovesIt) {
  RustDesk rd = Nuevo({Url(std::string("/saltos/2/archivo-lento/150/") + kPaquete), Sha256(Paquete())});
  std::vector<std::pair<std::int64_t, std::int64_t>> avisos;
  const base::Error err =
      rd.Instalar(datos_.ruta(), [&](std::int64_t b, std::int64_t t) { avisos.emplace_back(b, t); });
  ASSERT_FALSE(err) << err.Mensaje();

  const auto tamano = static_cast<std::int64_t>(fs::file_size(Paquete()));
  ASSERT_GE(avisos.size(), 2U) << "a download of about a second reports on its way and at its end";
  EXPECT_EQ(avisos.back(), std::make_pair(tamano, tamano));
  EXPECT_TRUE(rd.Instalado());
  EXPECT_TRUE(rd.InstaladoPorAgente(datos_.ruta()));
  EXPECT_FALSE(fs::exists(datos_.ruta() / "rustdesk-1.4.9.msi")) << "the package goes once installed";
  EXPECT_GT(fs::file_size(RustDesk::RutaLogInstalacion(datos_.ruta())), 0U) << "msiexec's log";

  // Prepared: its service exists, starts by hand and is stopped; nothing starts at logon;
  // Programs and Features lists it once.
  {
    // Closed before the removal: an open handle keeps a deleted service listed.
    auto servicio = servicios_.Conectar().valor->Abrir(kServicioRustDesk);
    ASSERT_FALSE(servicio.error) << servicio.error.Mensaje();
    EXPECT_EQ(servicio.valor->Configuracion().valor.inicio, plataforma::InicioServicio::Manual);
  }
  EXPECT_EQ(Marcha(), plataforma::MarchaServicio::Detenido);
  EXPECT_FALSE(fs::exists(AccesoBandeja()));
  EXPECT_FALSE(registro_.LeerTexto(kClaveInicio, "RustDesk Tray").valor.has_value());
  EXPECT_EQ(registro_.LeerDword(kEntradaPropiaRustDesk, "SystemComponent").valor, 1U);

  ASSERT_FALSE(rd.Configurar({"soporte.ejemplo.com", "clave+publica="}));
  auto [id, errID] = rd.Encender();
  ASSERT_FALSE(errID) << errID.Mensaje();
  EXPECT_EQ(id, "123456789");
  EXPECT_TRUE(rd.Encendido());
  EXPECT_EQ(Llamadas(),
            (Lineas{"--install-service", "--option approve-mode click",
                    "--option custom-rendezvous-server soporte.ejemplo.com",
                    "--option relay-server soporte.ejemplo.com", "--option key clave+publica=", "--get-id"}));
  EXPECT_EQ(LineasDe(Junto("opciones.txt")),
            (Lineas{"approve-mode=click", "custom-rendezvous-server=soporte.ejemplo.com",
                    "relay-server=soporte.ejemplo.com", "key=clave+publica="}));

  ASSERT_FALSE(rd.Apagar());
  EXPECT_FALSE(rd.Encendido());

  const base::Error errQuitar = rd.Desinstalar(datos_.ruta());
  ASSERT_FALSE(errQuitar) << errQuitar.Mensaje();
  EXPECT_FALSE(rd.Instalado());
  EXPECT_FALSE(rd.InstaladoPorAgente(datos_.ruta()));
  EXPECT_FALSE(fs::exists(RustDesk::RutaLogInstalacion(datos_.ruta())));
  EXPECT_FALSE(ClaveExiste(std::string(kClaveDesinstalar) + "\\" + kCodigoProducto));
  EXPECT_FALSE(ClaveExiste(kEntradaPropiaRustDesk));
  EXPECT_FALSE(ServicioExiste());
}

// No length announced: the progress says so (-1) until its end.
TEST_F(RustDeskWindowsTest, ADownloadWithoutLengthReportsAnUnknownTotal) {
  RustDesk rd = Nuevo({Url(std::string("/archivo-sinlargo/") + kPaquete), Sha256(Paquete())});
  std::vector<std::pair<std::int64_t, std::int64_t>> avisos;
  const base::Error err =
      rd.Instalar(datos_.ruta(), [&](std::int64_t b, std::int64_t t) { avisos.emplace_back(b, t); });
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(avisos.empty());
  const auto tamano = static_cast<std::int64_t>(fs::file_size(Paquete()));
  EXPECT_EQ(avisos.back(), std::make_pair(tamano, std::int64_t{-1}));
  EXPECT_TRUE(rd.Instalado());
}

// A package that is not the expected one, or none: msiexec never runs, nothing stays.
TEST_F(RustDeskWindowsTest, AWrongOrMissingPackageNeverReachesMsiexec) {
  const struct {
    std::string ruta;
    std::string sha256;
    std::string error;
  } casos[] = {
      {std::string("/archivo/") + kPaquete, std::string(64, '0'), "no es el oficial"},
      {"/estado/404", Sha256(Paquete()), "404"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    RustDesk rd = Nuevo({Url(c.ruta), c.sha256});
    const base::Error err = rd.Instalar(datos_.ruta(), nullptr);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Mensaje().find(c.error), std::string::npos) << err.Mensaje();
    EXPECT_TRUE(fs::is_empty(datos_.ruta())) << "neither the package nor msiexec's log";
    EXPECT_FALSE(rd.Instalado());
    EXPECT_FALSE(ClaveExiste(std::string(kClaveDesinstalar) + "\\" + kCodigoProducto));
  }
}

// A command that hangs is cut at its limit, and so is what it started.
TEST_F(RustDeskWindowsTest, AHungCommandIsCutAtItsLimitWithItsWholeTree) {
  PonerSustituto("colgar=--get-id\n");
  auto [id, err] = Nuevo().LeerID();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Mensaje(), "RustDesk no respondió (--get-id)");
  const auto pid = static_cast<DWORD>(std::stoul(LeerArchivo(Junto("nieto.pid"))));
  const plataforma::windows::HandlePropio nieto(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (nieto) EXPECT_EQ(WaitForSingleObject(nieto.get(), 5000), WAIT_OBJECT_0) << "the grandchild outlived its tree";
}

// A grandchild that keeps the output open does not keep the agent waiting.
TEST_F(RustDeskWindowsTest, AGrandchildHoldingTheOutputDoesNotHoldTheCaller) {
  PonerSustituto("nieto=--get-id\n");
  auto [id, err] = Nuevo().LeerID();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(id, "123456789");
}

// What RustDesk answers, and what Encender makes of it.
TEST_F(RustDeskWindowsTest, EncenderTakesTheFirstValidID) {
  const struct {
    std::string comportamiento;
    std::string id;     // empty: an error
    std::string error;  // part of it
    int lecturas;
  } casos[] = {
      {"fallos_id=2\n", "123456789", "", 3},
      {"id=12ab34\n", "", "RustDesk no devolvió un ID válido (\"12ab34\")", 4},
      {"privilegios=no\n", "", "privileges required", 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.comportamiento);
    Limpiar();
    PonerSustituto("");
    RustDesk rd = Nuevo();
    ASSERT_FALSE(rd.Preparar());
    Comportamiento(c.comportamiento);
    auto [id, err] = rd.Encender();
    if (c.id.empty()) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.Mensaje().find(c.error), std::string::npos) << err.Mensaje();
    } else {
      ASSERT_FALSE(err) << err.Mensaje();
      EXPECT_EQ(id, c.id);
    }
    const std::string lecturas = LeerArchivo(Junto("lecturas-id.txt"));
    EXPECT_EQ(lecturas.empty() ? 0 : std::stoi(lecturas), c.lecturas);
    EXPECT_FALSE(rd.Apagar());
  }
}

TEST_F(RustDeskWindowsTest, WithoutPrivilegesConfigurarFails) {
  PonerSustituto("privilegios=no\n");
  const base::Error err = Nuevo().Configurar({"soporte.ejemplo.com", "k"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Mensaje(), "opción approve-mode: Installation or elevated privileges required!");
}

TEST_F(RustDeskWindowsTest, AServiceThatNeverAppearsFailsPreparar) {
  PonerSustituto("servicio=nunca\n");
  const base::Error err = Nuevo().Preparar();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Mensaje(), "RustDesk no creó su servicio de Windows (--install-service)");
}

// A service slower to stop than the wait. Wine's taskkill takes no /T and refuses the whole
// command, so here the service is still stopping after it: Apagar says so instead of
// reporting success, and succeeds once the service has stopped.
TEST_F(RustDeskWindowsTest, AStopSlowerThanItsWaitIsNoSuccessUntilItEnds) {
  PonerSustituto("");
  RustDesk rd = Nuevo();
  ASSERT_FALSE(rd.Preparar());
  ASSERT_FALSE(rd.Encender().error);
  Comportamiento("parada_ms=4000\n");
  const base::Error err = rd.Apagar();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Mensaje(), "RustDesk sigue en marcha después de apagarlo");
  for (int i = 0; i < 100 && Marcha() != plataforma::MarchaServicio::Detenido; ++i) Sleep(100);
  EXPECT_FALSE(rd.Apagar());
  EXPECT_FALSE(rd.Encendido());
}

}  // namespace
}  // namespace remoto
