// The agent's MSI package under Wine's msiexec, silent as a remote-management tool runs it,
// against the development server: an install with a code enrolls and starts the service; a
// property the agent would not accept fails the install with the Spanish message in the log
// and leaves nothing; an older version's removal in an upgrade keeps the links, and a newer
// version is never replaced by an older one; a removal leaves nothing of the agent.
//
// What Wine's msiexec cannot show, and tests/windows/paquete_msi.py reads from the package's
// tables instead: how it removes an older version in an upgrade is its own (it does not set
// UPGRADINGPRODUCTCODE for it), and given the property on the command line it keeps the older
// product registered with its file (so here the condition is seen by its effect: the agent's
// removal does not run and the link stays); it does not run rollback custom actions (it reverses a failed install by
// removing the product), so DeshacerAgente is not seen at work; it does not write a failed launch condition's message
// (the downgrade's) into the log; it drops a quote doubled inside a property's value, so a quote never reaches the
// package (the host tests of the actions check quotes); it lists every property at the log's end whatever
// MsiHiddenProperties says (the package's actions take the code out of the session, which is checked here); and it
// leaves the empty Program Files\Corvialtex folder after a removal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agente_en_prefijo.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/ruta.h"
#include "config/config.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/cerrojos_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/servicios_windows.h"
#include "plataforma/windows/win32.h"
#include "support/archivos.h"
#include "support/pares.h"
#include "support/servidor_dev_remoto.h"
//
#include <msi.h>
#include <msiquery.h>

namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kCodigoActualizacion = L"{8C96F80F-DC96-45BA-8555-486D851D12AB}";
constexpr const char* kClaveServicio = "SYSTEM\\CurrentControlSet\\Services\\CorvialtexAgent";
constexpr const char* kClaveProgramas = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr int kInstalacionFallida = 1603;

// The product codes installed under the agent's upgrade code.
std::vector<std::string> ProductosInstalados() {
  std::vector<std::string> r;
  for (DWORD i = 0;; ++i) {
    wchar_t codigo[39] = {};
    if (MsiEnumRelatedProductsW(kCodigoActualizacion, 0, i, codigo) != ERROR_SUCCESS) break;
    r.push_back(plataforma::windows::Estrecho(codigo));
  }
  return r;
}

std::string VersionInstalada(const std::string& producto) {
  wchar_t version[64] = {};
  DWORD largo = 64;
  if (MsiGetProductInfoW(plataforma::windows::Ancho(producto).c_str(), INSTALLPROPERTY_VERSIONSTRING, version,
                         &largo) != ERROR_SUCCESS) {
    return {};
  }
  return plataforma::windows::Estrecho(version);
}

// A property of a package, read from its database.
std::string PropiedadDelPaquete(const std::string& paquete, const std::string& propiedad) {
  PMSIHANDLE base;
  if (MsiOpenDatabaseW(plataforma::windows::Ancho(paquete).c_str(), MSIDBOPEN_READONLY, &base) != ERROR_SUCCESS) {
    return {};
  }
  PMSIHANDLE vista;
  const std::wstring consulta =
      L"SELECT `Value` FROM `Property` WHERE `Property`='" + plataforma::windows::Ancho(propiedad) + L"'";
  if (MsiDatabaseOpenViewW(base, consulta.c_str(), &vista) != ERROR_SUCCESS) return {};
  if (MsiViewExecute(vista, 0) != ERROR_SUCCESS) return {};
  PMSIHANDLE fila;
  if (MsiViewFetch(vista, &fila) != ERROR_SUCCESS) return {};
  wchar_t valor[256] = {};
  DWORD largo = 256;
  if (MsiRecordGetStringW(fila, 1, valor, &largo) != ERROR_SUCCESS) return {};
  return plataforma::windows::Estrecho(valor);
}

class PaqueteMsiTest : public ::testing::Test, protected pruebas::AgenteEnPrefijo {
 protected:
  void SetUp() override { Limpiar(); }
  void TearDown() override { Limpiar(); }

  // No product, no service, no data, no install folder: what a PC has before the agent.
  void Limpiar() {
    for (const std::string& producto : ProductosInstalados()) (void)Msiexec("/x " + producto + " /qn");
    (void)servicios_.Detener(def_, 60s);
    (void)servicios_.Desinstalar(def_);
    (void)almacen_.Borrar();
    std::error_code ec;
    std::filesystem::remove_all(DirInstalacion(), ec);
    // The folders above them, left empty (by Wine's msiexec, by the agent's removal of its
    // data), go only when empty: the prefix is left as it was.
    std::filesystem::remove(DirInstalacion().parent_path(), ec);
    std::filesystem::remove(almacen_.Dir().parent_path(), ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path DirInstalacion() {
    return base::RutaDeUtf8(entorno_.Variable("ProgramFiles")) / "Corvialtex" / "Agent";
  }
  plataforma::EstadoServicio Estado() { return servicios_.Estado(def_).valor; }
  std::string LogAgente() { return pruebas::Leer(almacen_.Dir() / "agent.log"); }

  // msiexec with those arguments (msiexec's own quoting: a quote inside a value is doubled),
  // its verbose log in a file of this test; returns its exit code and keeps the log's text.
  int Msiexec(const std::string& argumentos) {
    std::filesystem::create_directories(dir_);
    const std::filesystem::path log = dir_ / base::RutaDeUtf8(base::Sprintf("msiexec-%d.log", ++logs_));
    auto [sistema, errSistema] = entorno_.DirSistema();
    EXPECT_FALSE(errSistema);
    plataforma::PedidoProceso pedido;
    pedido.ejecutable = base::Utf8DeRuta(sistema / "msiexec.exe");
    pedido.lineaExacta = "msiexec.exe " + argumentos + " /l*v \"" + base::Utf8DeRuta(log) + "\"";
    pedido.limite = 5min;
    plataforma::windows::ProcesosWindows procesos;
    auto [r, err] = procesos.Ejecutar(pedido);
    EXPECT_FALSE(err) << err.Mensaje();
    EXPECT_FALSE(r.tiempoAgotado) << argumentos;
    ultimoLog_ = pruebas::Leer(log);
    return r.codigoSalida;
  }

  // The package's path as msiexec is given it.
  static std::string Citado(const char* paquete) { return base::Sprintf("\"%s\"", paquete); }

  // A code the development server accepts, once, for a shop of its own.
  std::string CodigoNuevo() {
    const std::string codigo = pruebas::Unico("MSI-");
    servidor_.Control("codigo?codigo=" + codigo + "&empresa=Taller%20MSI");
    return codigo;
  }
  std::string Servidor() { return pruebas::BaseServidorDev() + "/api"; }

  // The one link config.json holds, from the development server.
  config::Vinculo UnicoVinculo() {
    auto [cfg, err] = almacen_.Cargar();
    EXPECT_FALSE(err) << err.Mensaje();
    EXPECT_EQ(cfg.Vinculos.size(), 1U);
    if (cfg.Vinculos.empty()) return {};
    EXPECT_EQ(cfg.Vinculos[0].Servidor, Servidor());
    return cfg.Vinculos[0];
  }

  // The panel asks the link for a report; the running service sends one more.
  void PedirReporte(const config::Vinculo& v) {
    const std::size_t antes = pruebas::ReportesServidorDev(v.AgenteID).size();
    servidor_.Pedido(v.Token, R"({"reportar": true, "continuo": false})");
    EXPECT_TRUE(Hasta([&] { return pruebas::ReportesServidorDev(v.AgenteID).size() > antes; })) << LogAgente();
  }

  // Nothing of the agent: no product, no service nor its registry key, no entry in Programs
  // and Features, no install folder, no data folder.
  void SinNadaDelAgente(const std::string& producto) {
    EXPECT_TRUE(ProductosInstalados().empty());
    EXPECT_EQ(Estado(), plataforma::EstadoServicio::NoInstalado);
    plataforma::windows::RegistroWindows registro;
    EXPECT_EQ(registro.LeerTexto(kClaveServicio, "ImagePath").valor, std::nullopt);
    if (!producto.empty()) {
      EXPECT_EQ(registro.LeerTexto(kClaveProgramas + producto, "DisplayName").valor, std::nullopt);
    }
    EXPECT_FALSE(std::filesystem::exists(DirInstalacion()));
    EXPECT_FALSE(std::filesystem::exists(almacen_.Dir()));
  }

  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / pruebas::Unico("corvialtex-msi-prueba");
  int logs_ = 0;
  std::string ultimoLog_;
};

TEST_F(PaqueteMsiTest, AnInstallWithACodeEnrollsStartsTheServiceAndAReportArrives) {
  const std::string codigo = CodigoNuevo();
  ASSERT_EQ(Msiexec("/i " + Citado(CORVIALTEX_MSI) + " CODIGO=" + codigo + " SERVIDOR=" + Servidor() + " /qn"), 0)
      << ultimoLog_;
  EXPECT_NE(ultimoLog_.find("Corvialtex: El equipo qued"), std::string::npos) << ultimoLog_;
  EXPECT_NE(ultimoLog_.find("Taller MSI"), std::string::npos) << ultimoLog_;
  // The code is in no line of the log, the properties' list at its end included.
  EXPECT_EQ(ultimoLog_.find(codigo), std::string::npos) << ultimoLog_;

  // One entry in Programs and Features, as the package names it.
  const std::vector<std::string> productos = ProductosInstalados();
  ASSERT_EQ(productos.size(), 1U);
  EXPECT_EQ(productos[0], PropiedadDelPaquete(CORVIALTEX_MSI, "ProductCode"));
  EXPECT_EQ(VersionInstalada(productos[0]), base::ajustes::kVersionAgente);
  plataforma::windows::RegistroWindows registro;
  EXPECT_EQ(registro.LeerTexto(kClaveProgramas + productos[0], "DisplayName").valor,
            "Corvialtex - Agente de monitoreo");
  EXPECT_EQ(registro.LeerTexto(kClaveProgramas + productos[0], "Publisher").valor, "Corvialtex");

  // Installed where the agent installs itself, running as its service, linked and reporting.
  EXPECT_EQ(pruebas::Leer(DirInstalacion() / "corvialtex-agent.exe"), pruebas::Leer(base::RutaDeUtf8(CORVIALTEX_EXE)));
  EXPECT_EQ(registro.LeerTexto(kClaveServicio, "ImagePath").valor,
            "\"" + base::Utf8DeRuta(DirInstalacion() / "corvialtex-agent.exe") + "\" service");
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  const config::Vinculo vinculo = UnicoVinculo();
  EXPECT_EQ(vinculo.Empresa, "Taller MSI");
  PedirReporte(vinculo);

  // The removal: nothing of the agent is left.
  ASSERT_EQ(Msiexec("/x " + Citado(CORVIALTEX_MSI) + " /qn"), 0) << ultimoLog_;
  EXPECT_NE(ultimoLog_.find("Corvialtex: Servicio quitado"), std::string::npos) << ultimoLog_;
  SinNadaDelAgente(productos[0]);
}

TEST_F(PaqueteMsiTest, APropertyTheAgentWouldRefuseFailsTheInstallWithItsMessageAndLeavesNothing) {
  struct Caso {
    std::string propiedades;
    std::string mensaje;  // in the log (its ASCII start: Wine writes the log in the ANSI code page)
  };
  const std::string codigo = CodigoNuevo();
  const std::string servidor = " SERVIDOR=" + Servidor();
  for (const Caso& c : std::vector<Caso>{
           {"CODIGO=\"" + codigo + " --servidor http://127.0.0.1:1/api\"" + servidor, "CODIGO no es un c"},
           {"CODIGO=MSI\\1" + servidor, "CODIGO no es un c"},
           {"CODIGO=" + codigo + servidor + " SOPORTE=\"TAL VEZ\"", "SOPORTE debe ser SI o NO"},
           {"CODIGO=" + codigo + " SERVIDOR=\"" + Servidor() + " --soporte-remoto si\"", "SERVIDOR no es una direcci"},
           {"CODIGO=" + codigo + " SERVIDOR=ftp://127.0.0.1/api", "SERVIDOR no es una direcci"},
       }) {
    SCOPED_TRACE(c.propiedades);
    EXPECT_EQ(Msiexec("/i " + Citado(CORVIALTEX_MSI) + " " + c.propiedades + " /qn"), kInstalacionFallida);
    EXPECT_NE(ultimoLog_.find(c.mensaje), std::string::npos) << ultimoLog_;
    EXPECT_EQ(ultimoLog_.find(codigo), std::string::npos) << ultimoLog_;
    SinNadaDelAgente(PropiedadDelPaquete(CORVIALTEX_MSI, "ProductCode"));
  }
  // The code never left the PC: no enrollment reached the server with it.
  for (const auto& r : servidor_.Recibidos()) {
    if (r["ruta"] != "/api/agentes/vincular") continue;
    EXPECT_EQ(r["cuerpo"].get<std::string>().find(codigo), std::string::npos) << r;
  }
}

// The agent runs and fails (the server does not know the code): its result file's message is
// the install's error. On Windows the rollback action would also take away the data folder the
// agent protected before asking the server; Wine's msiexec does not run it.
TEST_F(PaqueteMsiTest, ACodeTheServerRefusesFailsTheInstallWithTheAgentsMessage) {
  const std::string codigo = pruebas::Unico("MSI-");
  EXPECT_EQ(Msiexec("/i " + Citado(CORVIALTEX_MSI) + " CODIGO=" + codigo + " SERVIDOR=" + Servidor() + " /qn"),
            kInstalacionFallida);
  EXPECT_NE(ultimoLog_.find("o vencido: genera uno nuevo en Corvialtex"), std::string::npos) << ultimoLog_;
  EXPECT_EQ(ultimoLog_.find(codigo), std::string::npos) << ultimoLog_;
  EXPECT_TRUE(ProductosInstalados().empty());
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::NoInstalado);
  EXPECT_FALSE(std::filesystem::exists(DirInstalacion()));
}

TEST_F(PaqueteMsiTest, AnUpgradeKeepsTheLinksAndAnOlderVersionNeverReplacesANewerOne) {
  const std::string nuevo = PropiedadDelPaquete(CORVIALTEX_MSI, "ProductCode");
  const std::string anterior = PropiedadDelPaquete(CORVIALTEX_MSI_ANTERIOR, "ProductCode");
  ASSERT_FALSE(nuevo.empty());
  ASSERT_NE(nuevo, anterior);

  // The older version, enrolled.
  ASSERT_EQ(Msiexec("/i " + Citado(CORVIALTEX_MSI_ANTERIOR) + " CODIGO=" + CodigoNuevo() + " SERVIDOR=" + Servidor() +
                    " /qn"),
            0)
      << ultimoLog_;
  const config::Vinculo vinculo = UnicoVinculo();
  ASSERT_EQ(ProductosInstalados(), std::vector<std::string>{anterior});

  // Its removal as the newer version's upgrade runs it (UPGRADINGPRODUCTCODE set): the
  // agent's removal does not run, the service's registration and the link stay.
  ASSERT_EQ(Msiexec("/x " + Citado(CORVIALTEX_MSI_ANTERIOR) + " UPGRADINGPRODUCTCODE=" + nuevo + " /qn"), 0)
      << ultimoLog_;
  EXPECT_EQ(ultimoLog_.find(": QuitarAgente."), std::string::npos) << ultimoLog_;
  EXPECT_EQ(ultimoLog_.find("Corvialtex: Servicio quitado"), std::string::npos) << ultimoLog_;
  EXPECT_NE(Estado(), plataforma::EstadoServicio::NoInstalado);
  EXPECT_EQ(UnicoVinculo().Token, vinculo.Token);

  // The newer version over it: the older one goes, "actualizar" runs the service from the newer
  // executable.
  ASSERT_EQ(Msiexec("/i " + Citado(CORVIALTEX_MSI) + " /qn"), 0) << ultimoLog_;
  EXPECT_NE(ultimoLog_.find("Corvialtex: Agente actualizado a la versi"), std::string::npos) << ultimoLog_;
  EXPECT_EQ(ProductosInstalados(), std::vector<std::string>{nuevo});
  EXPECT_EQ(VersionInstalada(nuevo), base::ajustes::kVersionAgente);
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  EXPECT_EQ(pruebas::Leer(DirInstalacion() / "corvialtex-agent.exe"), pruebas::Leer(base::RutaDeUtf8(CORVIALTEX_EXE)));
  EXPECT_EQ(UnicoVinculo().Token, vinculo.Token);
  PedirReporte(vinculo);

  // The older version over the newer one: refused, nothing changed.
  EXPECT_EQ(Msiexec("/i " + Citado(CORVIALTEX_MSI_ANTERIOR) + " /qn"), kInstalacionFallida);
  EXPECT_NE(ultimoLog_.find("WIX_DOWNGRADE_DETECTED = " + nuevo), std::string::npos) << ultimoLog_;
  EXPECT_EQ(ultimoLog_.find(": InstalarAgente."), std::string::npos) << ultimoLog_;
  EXPECT_EQ(ProductosInstalados(), std::vector<std::string>{nuevo});
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);

  // A removal that is not an upgrade's takes everything.
  ASSERT_EQ(Msiexec("/x " + Citado(CORVIALTEX_MSI) + " /qn"), 0) << ultimoLog_;
  SinNadaDelAgente(nuevo);
}

}  // namespace
