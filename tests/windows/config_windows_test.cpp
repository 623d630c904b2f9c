// The configuration store on the real Windows layer: the data directory under C:\ProgramData,
// its protected DACL, and the save that replaces config.json in one step.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/ruta.h"
#include "config/config.h"
#include "plataforma/windows/archivos_windows.h"

namespace {

std::string Leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct ConfigWindowsTest : ::testing::Test {
  plataforma::windows::EntornoWindows entorno;
  plataforma::windows::ArchivosWindows archivos;
  config::Almacen almacen{entorno, archivos};
  void SetUp() override { ASSERT_FALSE(almacen.Borrar()); }
  void TearDown() override { EXPECT_FALSE(almacen.Borrar()); }
};

TEST_F(ConfigWindowsTest, SavedAndReloadedUnderProgramData) {
  EXPECT_EQ(base::Utf8DeRuta(almacen.Dir()), "C:\\ProgramData\\Corvialtex\\Agent");
  EXPECT_EQ(base::Utf8DeRuta(almacen.DirCola("42")), "C:\\ProgramData\\Corvialtex\\Agent\\cola\\42");
  EXPECT_EQ(base::Utf8DeRuta(almacen.DirCola("..\\x")), "C:\\ProgramData\\Corvialtex\\Agent\\cola\\~2e2e5c78");

  auto [cfg, err] = almacen.Cargar();
  ASSERT_TRUE(base::Is(err, config::ErrNoVinculado)) << err.Mensaje();
  auto v = std::make_shared<config::Vinculo>();
  v->Servidor = "https://beta.corvialtex.com/api";
  v->AgenteID = "7";
  v->Token = "t";
  v->Empresa = "Técnicos Pérez";
  v->SoporteRemoto = true;
  cfg.Agregar(v);
  // The security calls (SDDL to descriptor, its DACL, SetNamedSecurityInfo) succeed.
  const base::Error guardado = almacen.Guardar(cfg);
  ASSERT_FALSE(guardado) << guardado.Mensaje();
  EXPECT_TRUE(std::filesystem::is_directory(almacen.DirColaRaiz()));
  EXPECT_FALSE(std::filesystem::exists(base::RutaDeUtf8("C:\\ProgramData\\Corvialtex\\Agent\\config.json.tmp")));

  auto [leida, err2] = almacen.Cargar();
  ASSERT_FALSE(err2) << err2.Mensaje();
  ASSERT_EQ(leida.Vinculos.size(), 1U);
  EXPECT_EQ(leida.Vinculos[0]->Nombre(), "Técnicos Pérez");
  EXPECT_TRUE(leida.Vinculos[0]->SoporteAutorizado());
  // Saved again over the existing file (the rules are set again each time).
  leida.Vinculos[0]->IntervaloSegundos = 120;
  ASSERT_FALSE(almacen.Guardar(leida));
  EXPECT_EQ(almacen.Cargar().valor.Vinculos[0]->IntervaloSegundos, 120);
}

TEST_F(ConfigWindowsTest, ProtectingNeedsADaclAndAValidText) {
  std::filesystem::create_directories(almacen.Dir());
  EXPECT_FALSE(archivos.ProtegerDirectorio(almacen.Dir(), config::kSddlDatos));
  const base::Error invalida = archivos.ProtegerDirectorio(almacen.Dir(), "D:P(esto no es SDDL");
  EXPECT_TRUE(invalida.Mensaje().starts_with("ConvertStringSecurityDescriptorToSecurityDescriptor: "))
      << invalida.Mensaje();
  const base::Error sinDacl = archivos.ProtegerDirectorio(almacen.Dir(), "O:BA");
  EXPECT_TRUE(sinDacl.Mensaje().starts_with("GetSecurityDescriptorDacl: ")) << sinDacl.Mensaje();
  EXPECT_NE(sinDacl.Mensaje().find("código 4312"), std::string::npos) << sinDacl.Mensaje();  // ERROR_OBJECT_NOT_FOUND
  // A missing directory is created with those rules; one whose parent is missing is not.
  EXPECT_FALSE(archivos.ProtegerDirectorio(almacen.Dir() / "nuevo", config::kSddlDatos));
  EXPECT_TRUE(std::filesystem::is_directory(almacen.Dir() / "nuevo"));
  const base::Error sinPadre = archivos.ProtegerDirectorio(almacen.Dir() / "no-existe" / "x", config::kSddlDatos);
  EXPECT_NE(sinPadre.Mensaje().find("CreateDirectory: "), std::string::npos) << sinPadre.Mensaje();
}

TEST_F(ConfigWindowsTest, TheSaveReplacesTheFileInOneStep) {
  std::filesystem::create_directories(almacen.Dir());
  const std::filesystem::path destino = almacen.ruta();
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

}  // namespace
