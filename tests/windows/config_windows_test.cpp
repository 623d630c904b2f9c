// The configuration store on the real Windows layer: the data directory under C:\ProgramData,
// its owner and protected DACL, no use of it through a link, the save that replaces config.json
// in one step, changes made by several processes at once, and the queues of links whose
// identifiers Windows does not tell apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "agent/cola.h"
#include "base/ruta.h"
#include "config/config.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/cerrojos_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/procesos_windows.h"
#include "support/archivos.h"
#include "windows/enlaces.h"

namespace {

using pruebas::Leer;

// A link with that identifier and no queue directory of its own.
config::Vinculo V(const std::string& id) {
  config::Vinculo v;
  v.AgenteID = id;
  return v;
}

struct ConfigWindowsTest : ::testing::Test {
  plataforma::windows::EntornoWindows entorno;
  plataforma::windows::ArchivosWindows archivos;
  plataforma::windows::CerrojosWindows cerrojos;
  config::Almacen almacen{entorno, archivos, cerrojos};
  void SetUp() override { ASSERT_FALSE(almacen.Borrar()); }
  void TearDown() override { EXPECT_FALSE(almacen.Borrar()); }
};

TEST_F(ConfigWindowsTest, SavedAndReloadedUnderProgramData) {
  EXPECT_EQ(base::Utf8DeRuta(almacen.Dir()), "C:\\ProgramData\\Corvialtex\\Agent");
  EXPECT_EQ(base::Utf8DeRuta(almacen.DirCola(V("42"))), "C:\\ProgramData\\Corvialtex\\Agent\\cola\\42");
  EXPECT_EQ(base::Utf8DeRuta(almacen.DirCola(V("..\\x"))), "C:\\ProgramData\\Corvialtex\\Agent\\cola\\~2e2e5c78");

  auto [cfg, err] = almacen.Cargar();
  ASSERT_TRUE(base::Is(err, config::ErrNoVinculado)) << err.Mensaje();
  config::Vinculo v;
  v.Servidor = "https://beta.corvialtex.com/api";
  v.AgenteID = "7";
  v.Token = "t";
  v.Empresa = "Técnicos Pérez";
  v.SoporteRemoto = true;
  cfg.Agregar(v);
  // The security calls succeed: directories created with the descriptor from the SDDL text.
  const base::Error guardado = almacen.Guardar(cfg);
  ASSERT_FALSE(guardado) << guardado.Mensaje();
  EXPECT_TRUE(std::filesystem::is_directory(almacen.DirColaRaiz()));
  EXPECT_FALSE(std::filesystem::exists(base::RutaDeUtf8("C:\\ProgramData\\Corvialtex\\Agent\\config.json.tmp")));

  auto [leida, err2] = almacen.Cargar();
  ASSERT_FALSE(err2) << err2.Mensaje();
  ASSERT_EQ(leida.Vinculos.size(), 1U);
  EXPECT_EQ(leida.Vinculos[0].Nombre(), "Técnicos Pérez");
  EXPECT_TRUE(leida.Vinculos[0].SoporteAutorizado());
  // Saved again over the existing file: the existing directories are taken over again.
  leida.Vinculos[0].IntervaloSegundos = 120;
  ASSERT_FALSE(almacen.Guardar(leida));
  EXPECT_EQ(almacen.Cargar().valor.Vinculos[0].IntervaloSegundos, 120);
}

// Two agent processes changing config.json at once, each enrolling accounts and setting their
// intervals: every link and every interval is in the file at the end.
TEST_F(ConfigWindowsTest, TwoProcessesChangingTheConfigurationAtOnceLoseNothing) {
  constexpr int kCambios = 25;
  plataforma::windows::ProcesosWindows procesos;
  std::vector<plataforma::ResultadoProceso> resultados(2);
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < resultados.size(); ++i) {
    hilos.emplace_back([&, i] {
      const plataforma::PedidoProceso pedido{
          CORVIALTEX_CAMBIOS_CONFIG, {i == 0 ? "a" : "b", std::to_string(kCambios)}, std::chrono::minutes(3), true};
      auto [r, err] = procesos.Ejecutar(pedido);
      EXPECT_FALSE(err) << err.Mensaje();
      resultados[i] = r;
    });
  }
  for (std::thread& h : hilos) h.join();
  for (const plataforma::ResultadoProceso& r : resultados) EXPECT_EQ(r.codigoSalida, 0) << r.errores;
  auto [cfg, err] = almacen.Cargar();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(cfg.Vinculos.size(), 2U * kCambios);
  for (const char* nombre : {"a", "b"}) {
    for (int i = 0; i < kCambios; ++i) {
      config::Vinculo cuenta;
      cuenta.Servidor = "https://tecnico.example/api";
      cuenta.AgenteID = nombre + std::string("-") + std::to_string(i);
      const config::Vinculo* v = cfg.Buscar(cuenta);
      ASSERT_NE(v, nullptr) << cuenta.AgenteID;
      EXPECT_EQ(v->IntervaloSegundos, 60 + i) << cuenta.AgenteID;
    }
  }
}

TEST_F(ConfigWindowsTest, ProtectingNeedsADaclAndAValidText) {
  std::filesystem::create_directories(almacen.Dir());
  EXPECT_FALSE(archivos.ProtegerDirectorio(almacen.Dir(), config::kSddlDatos));
  const std::string dir = base::Utf8DeRuta(almacen.Dir());
  const base::Error invalida = archivos.ProtegerDirectorio(almacen.Dir(), "D:P(esto no es SDDL");
  EXPECT_TRUE(invalida.Mensaje().starts_with(
      dir + ": ConvertStringSecurityDescriptorToSecurityDescriptor(\"D:P(esto no es SDDL\"): "))
      << invalida.Mensaje();
  const base::Error sinDacl = archivos.ProtegerDirectorio(almacen.Dir(), "O:BA");
  EXPECT_TRUE(sinDacl.Mensaje().starts_with(dir + ": GetSecurityDescriptorDacl(\"O:BA\"): ")) << sinDacl.Mensaje();
  EXPECT_NE(sinDacl.Mensaje().find("código 4312"), std::string::npos) << sinDacl.Mensaje();  // ERROR_OBJECT_NOT_FOUND
  // A missing directory is created with those rules; one whose parent is missing is not.
  EXPECT_FALSE(archivos.ProtegerDirectorio(almacen.Dir() / "nuevo", config::kSddlDatos));
  EXPECT_TRUE(std::filesystem::is_directory(almacen.Dir() / "nuevo"));
  const base::Error sinPadre = archivos.ProtegerDirectorio(almacen.Dir() / "no-existe" / "x", config::kSddlDatos);
  EXPECT_NE(sinPadre.Mensaje().find("CreateDirectory: "), std::string::npos) << sinPadre.Mensaje();
}

TEST_F(ConfigWindowsTest, TheSaveReplacesTheFileInOneStep) {
  std::filesystem::create_directories(almacen.Dir());
  const std::filesystem::path destino = almacen.Ruta();
  const std::filesystem::path temporal = base::RutaDeUtf8(base::Utf8DeRuta(destino) + ".tmp");
  ASSERT_FALSE(archivos.EscribirAtomico(destino, "primero"));
  EXPECT_EQ(Leer(destino), "primero");
  // A leftover temporary file of an interrupted save is deleted and made afresh.
  std::ofstream(temporal, std::ios::binary) << "a medio escribir, mucho más largo que lo nuevo";
  ASSERT_FALSE(archivos.EscribirAtomico(destino, "segundo"));
  EXPECT_EQ(Leer(destino), "segundo");
  EXPECT_FALSE(std::filesystem::exists(temporal));
  {
    // While another program holds config.json open without sharing deletion, the
    // replacement fails whole: the old contents stay, the new ones wait in the temporary file.
    std::ifstream abierto(destino, std::ios::binary);
    ASSERT_TRUE(abierto.is_open());
    const base::Error err = archivos.EscribirAtomico(destino, "tercero");
    ASSERT_TRUE(err);
    EXPECT_NE(err.Mensaje().find("MoveFileEx"), std::string::npos) << err.Mensaje();
  }
  EXPECT_EQ(Leer(destino), "segundo");
  EXPECT_EQ(Leer(temporal), "tercero");
  // A directory where the temporary file must go: nothing is replaced.
  std::filesystem::remove(temporal);
  std::filesystem::create_directory(temporal);
  EXPECT_TRUE(archivos.EscribirAtomico(destino, "cuarto"));
  EXPECT_EQ(Leer(destino), "segundo");
}

// Someone with no rights but over ProgramData made the folders first, or planted a link.
TEST_F(ConfigWindowsTest, FoldersThatExistedAreTakenOverAndWhatWasLeftThereIsNotReused) {
  std::filesystem::create_directories(almacen.Dir() / "cola" / "42");
  std::ofstream(almacen.Dir() / "cola" / "42" / "20250314T093015.000000000.json", std::ios::binary) << "{}";
  std::ofstream(base::RutaDeUtf8(base::Utf8DeRuta(almacen.Ruta()) + ".tmp"), std::ios::binary) << "puesto por otro";
  config::Config cfg;
  config::Vinculo v;
  v.Servidor = "https://a/api";
  v.AgenteID = "42";
  v.Token = "t";
  cfg.Agregar(v);
  const base::Error err = almacen.Guardar(cfg);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_NE(Leer(almacen.Ruta()).find("\"agenteId\": \"42\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(base::RutaDeUtf8(base::Utf8DeRuta(almacen.Ruta()) + ".tmp")));
  EXPECT_EQ(agent::EnCola(almacen, v), 1);
}

// A directory with something in it that a link may point to.
struct EnlaceWindowsTest : ConfigWindowsTest {
  const std::filesystem::path victima = base::RutaDeUtf8("C:\\corvialtex-victima");
  config::Vinculo v;
  config::Config cfg;

  void SetUp() override {
    // Links that a run cut short left behind are gone before anything else.
    ASSERT_FALSE(pruebas::Limpiar(base::RutaDeUtf8("C:\\ProgramData\\Corvialtex")));
    ConfigWindowsTest::SetUp();
    ASSERT_FALSE(pruebas::Limpiar(victima));
    std::filesystem::create_directories(victima);
    std::ofstream(victima / "valioso", std::ios::binary) << "no tocar";
    v.Servidor = "https://a/api";
    v.AgenteID = "7";
    v.Token = "t";
    cfg.Agregar(v);
  }
  void TearDown() override {
    EXPECT_FALSE(pruebas::Limpiar(base::RutaDeUtf8("C:\\ProgramData\\Corvialtex")));
    EXPECT_FALSE(pruebas::Limpiar(victima));
  }
  void Plantar(const std::filesystem::path& enlace) {
    const base::Error err = pruebas::PlantarEnlace(enlace, victima);
    ASSERT_FALSE(err) << err.Mensaje();
  }
  void VictimaIntacta() {
    std::vector<std::string> nombres;
    for (const auto& e : std::filesystem::directory_iterator(victima)) {
      nombres.push_back(base::Utf8DeRuta(e.path().filename()));
    }
    EXPECT_EQ(nombres, std::vector<std::string>{"valioso"});
    EXPECT_EQ(Leer(victima / "valioso"), "no tocar");
  }
};

TEST_F(EnlaceWindowsTest, ALinkOnTheWayToTheDataIsRefusedWhole) {
  for (const char* donde : {"C:\\ProgramData\\Corvialtex", "C:\\ProgramData\\Corvialtex\\Agent"}) {
    SCOPED_TRACE(donde);
    ASSERT_FALSE(pruebas::Limpiar(base::RutaDeUtf8("C:\\ProgramData\\Corvialtex")));
    std::filesystem::create_directories(base::RutaDeUtf8(donde).parent_path());
    Plantar(base::RutaDeUtf8(donde));
    const base::Error cargar = almacen.Cargar().error;
    EXPECT_TRUE(base::Is(cargar, plataforma::ErrEnlace)) << cargar.Mensaje();
    // Refused as a link. Under Wine, where every folder looks someone else's, taking over the
    // folder above it already tries to delete the link, which Wine cannot do.
    const base::Error guardar = almacen.Guardar(cfg);
    EXPECT_TRUE(base::Is(guardar, plataforma::ErrEnlace) ||
                (pruebas::EsWine() && guardar.Mensaje().find("RemoveDirectory") != std::string::npos))
        << guardar.Mensaje();
    const base::Error encolar = agent::Encolar(almacen, v, "{}", base::Instante::DesdeUnix(1741944615, 0));
    EXPECT_TRUE(base::Is(encolar, plataforma::ErrEnlace)) << encolar.Mensaje();
    const base::Error borrar = almacen.Borrar();
    EXPECT_TRUE(base::Is(borrar, plataforma::ErrEnlace)) << borrar.Mensaje();
    VictimaIntacta();
  }
}

TEST_F(EnlaceWindowsTest, ALinkInsideTheDataIsNeverFollowedNotEvenByTheUninstall) {
  for (const char* donde : {"cola", "cola\\7"}) {
    SCOPED_TRACE(donde);
    ASSERT_FALSE(pruebas::Limpiar(base::RutaDeUtf8("C:\\ProgramData\\Corvialtex")));
    ASSERT_FALSE(almacen.Guardar(cfg));
    const std::filesystem::path enlace = almacen.Dir() / base::RutaDeUtf8(donde);
    std::filesystem::remove(enlace);
    Plantar(enlace);
    const base::Error encolar = agent::Encolar(almacen, v, "{}", base::Instante::DesdeUnix(1741944615, 0));
    EXPECT_TRUE(base::Is(encolar, plataforma::ErrEnlace)) << encolar.Mensaje();
    EXPECT_TRUE(base::Is(agent::ListarCola(almacen, v).error, plataforma::ErrEnlace));
    EXPECT_TRUE(base::Is(agent::BorrarCola(almacen, cfg, v), plataforma::ErrEnlace));
    const base::Error borrar = almacen.Borrar();
    if (pruebas::EsWine()) {
      // Wine cannot delete the link itself; the rest of the uninstall must still not follow it.
      EXPECT_NE(borrar.Mensaje().find("RemoveDirectory"), std::string::npos) << borrar.Mensaje();
    } else {
      EXPECT_FALSE(borrar) << borrar.Mensaje();
      EXPECT_FALSE(std::filesystem::exists(almacen.Dir()));
    }
    VictimaIntacta();
  }
}

TEST_F(ConfigWindowsTest, LinksWhoseIdentifiersWindowsMixesKeepTheirOwnQueues) {
  auto [cfg, err] = config::Decodificar(R"({"vinculos": [
      {"servidor": "https://a/api", "agenteId": "AB12", "token": "t1"},
      {"servidor": "https://b/api", "agenteId": "ab12", "token": "t2"},
      {"servidor": "https://a/api", "agenteId": "42", "token": "t3"},
      {"servidor": "https://b/api", "agenteId": "42", "token": "t4"}]})");
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(almacen.Guardar(cfg));
  for (const auto& v : cfg.Vinculos) {
    ASSERT_FALSE(agent::Encolar(almacen, v, "{\"de\":\"" + v.Token + "\"}", base::Instante::DesdeUnix(1741944615, 0)));
  }
  std::vector<std::string> carpetas;
  for (const auto& e : std::filesystem::directory_iterator(almacen.DirColaRaiz())) {
    carpetas.push_back(base::Utf8DeRuta(e.path().filename()));
  }
  std::sort(carpetas.begin(), carpetas.end());
  EXPECT_EQ(carpetas, (std::vector<std::string>{"42", "42+2", "AB12", "ab12+2"}));
  for (const auto& v : cfg.Vinculos) {
    auto [archivos, errLista] = agent::ListarCola(almacen, v);
    ASSERT_FALSE(errLista) << errLista.Mensaje();
    ASSERT_EQ(archivos.size(), 1U) << v.Token;
    EXPECT_EQ(Leer(archivos[0]), "{\"de\":\"" + v.Token + "\"}");
  }
  // The revoked one's queue goes; the other's stays.
  ASSERT_FALSE(agent::BorrarCola(almacen, cfg, cfg.Vinculos[0]));
  EXPECT_EQ(agent::EnCola(almacen, cfg.Vinculos[1]), 1);
  // The directories are in the file, and found again by whoever loads it.
  auto [leida, errLeida] = almacen.Cargar();
  ASSERT_FALSE(errLeida) << errLeida.Mensaje();
  EXPECT_EQ(agent::EnCola(almacen, leida.Vinculos[1]), 1);
  EXPECT_EQ(agent::EnCola(almacen, leida.Vinculos[3]), 1);
}

}  // namespace
