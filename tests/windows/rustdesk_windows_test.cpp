// RustDesk's operations on the real Windows layer under Wine, against the stand-in rustdesk.exe
// (tests/programas/rustdesk.cpp) and its installer package, which the HTTP peer serves over
// loopback and Wine's own msiexec installs. Every test leaves the prefix without RustDesk.
#include <gtest/gtest.h>

#include "rustdesk_en_prefijo.h"

namespace remoto {
namespace {

using pruebas::ClaveExiste;
using pruebas::kCodigoProducto;
using pruebas::kPaquete;
using pruebas::LeerArchivo;
using pruebas::Lineas;
using pruebas::LineasDe;
namespace fs = std::filesystem;

class RustDeskWindowsTest : public ::testing::Test, protected pruebas::RustDeskEnPrefijo {
 protected:
  void SetUp() override { Limpiar(); }
  void TearDown() override { Limpiar(); }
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
  EXPECT_TRUE(fs::exists(RustDesk::RutaMarcaPropia(datos_.ruta())));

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
  EXPECT_FALSE(fs::exists(RustDesk::RutaMarcaPropia(datos_.ruta())));
  EXPECT_FALSE(ClaveExiste(std::string(kClaveDesinstalar) + "\\" + kCodigoProducto));
  EXPECT_FALSE(ClaveExiste(kEntradaPropiaRustDesk));
  EXPECT_FALSE(ServicioExiste());
}

// A package removal that leaves rustdesk.exe in place (a copy of it runs from there, so msiexec
// cannot delete it, and still answers success) is followed by RustDesk's own removal; only
// then is it gone, with its marks.
TEST_F(RustDeskWindowsTest, APackageRemovalThatLeavesTheProgramIsFollowedByItsOwn) {
  RustDesk rd = Nuevo({Url(std::string("/archivo/") + kPaquete), Sha256(Paquete())});
  const base::Error errInstalar = rd.Instalar(datos_.ruta(), nullptr);
  ASSERT_FALSE(errInstalar) << errInstalar.Mensaje();
  Comportamiento("paquete_deja=si\n");
  const base::Error err = rd.Desinstalar(datos_.ruta());
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(Llamadas().empty());
  EXPECT_EQ(Llamadas().back(), "--uninstall");
  EXPECT_FALSE(rd.Instalado());
  EXPECT_FALSE(ClaveExiste(std::string(kClaveDesinstalar) + "\\" + kCodigoProducto)) << "the package went";
  EXPECT_FALSE(fs::exists(RustDesk::RutaMarcaPropia(datos_.ruta())));
  EXPECT_FALSE(fs::exists(RustDesk::RutaLogInstalacion(datos_.ruta())));
}

// The mark names the installation msiexec made (the package's version and product code as
// msiexec registered them, the executable's size): another executable put in its place is
// not the agent's. Without the mark, msiexec's log of an older agent and the same version
// count, and the mark is written again. RustDesk gone takes mark and log along.
TEST_F(RustDeskWindowsTest, TheMarkNamesTheAgentsInstallationAlone) {
  RustDesk rd = Nuevo({Url(std::string("/archivo/") + kPaquete), Sha256(Paquete())});
  const base::Error err = rd.InstalarPaquete(datos_.ruta(), nullptr);
  ASSERT_FALSE(err) << err.Mensaje();
  const fs::path marca = RustDesk::RutaMarcaPropia(datos_.ruta());
  const std::string escrita = LeerArchivo(marca);
  EXPECT_TRUE(rd.InstaladoPorAgente(datos_.ruta())) << escrita;

  fs::remove(marca);
  EXPECT_TRUE(rd.InstaladoPorAgente(datos_.ruta())) << "an older agent's installation";
  EXPECT_EQ(LeerArchivo(marca), escrita);

  std::ofstream(rd.RutaExe(), std::ios::binary | std::ios::app) << "otro programa";
  EXPECT_FALSE(rd.InstaladoPorAgente(datos_.ruta()));
  EXPECT_TRUE(fs::exists(marca));

  Limpiar();
  EXPECT_FALSE(rd.InstaladoPorAgente(datos_.ruta()));
  EXPECT_FALSE(fs::exists(marca));
  EXPECT_FALSE(fs::exists(RustDesk::RutaLogInstalacion(datos_.ruta())));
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

// RustDesk creates its service in the background: Preparar waits for it, within a bound.
TEST_F(RustDeskWindowsTest, AServiceThatAppearsLateIsWaitedFor) {
  PonerSustituto("servicio_tarde_ms=1000\n");
  const base::Error err = Nuevo().Preparar();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(ServicioExiste());
  EXPECT_EQ(Marcha(), plataforma::MarchaServicio::Detenido);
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
