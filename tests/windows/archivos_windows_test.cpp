// The file operations on the real Windows layer, held to the contract the host's are held to.
#include "plataforma/windows/archivos_windows.h"

#include <gtest/gtest.h>

#include <thread>

#include "contratos/archivos_contrato.h"
#include "support/dir_temporal.h"
#include "windows/enlaces.h"

namespace contratos {
namespace {

class BancoWindows final : public BancoArchivos {
 public:
  // Before the scratch directory goes: the links it holds, which Wine cannot delete.
  ~BancoWindows() override { EXPECT_FALSE(pruebas::Limpiar(tmp_.ruta())); }
  plataforma::Archivos& archivos() override { return archivos_; }
  std::filesystem::path Raiz() override { return tmp_.ruta(); }
  void PlantarEnlace(const std::filesystem::path& enlace, const std::filesystem::path& destino) override {
    const base::Error err = pruebas::PlantarEnlace(enlace, destino);
    ASSERT_FALSE(err) << err.Mensaje();
  }
  bool PlantarEnlaceDuro(const std::filesystem::path& nuevo, const std::filesystem::path& existente) override {
    return CreateHardLinkW(nuevo.c_str(), existente.c_str(), nullptr) != FALSE;
  }
  bool BorraEnlaces() override { return !pruebas::EsWine(); }

 private:
  pruebas::DirTemporal tmp_;
  plataforma::windows::ArchivosWindows archivos_;
};

INSTANTIATE_TEST_SUITE_P(Windows, ContratoArchivos,
                         testing::Values(FabricaBanco([] { return std::make_unique<BancoWindows>(); })),
                         [](const auto&) { return "Windows"; });

// Another process reading the file (a command reading the configuration while the service
// saves it) holds it open for a moment: Windows refuses to replace an open file, and the
// save waits for the reader instead of failing.
TEST(ArchivosWindowsTest, AnAtomicWriteWaitsForAReaderOfTheFileToLetGo) {
  pruebas::DirTemporal tmp;
  plataforma::windows::ArchivosWindows archivos;
  const std::filesystem::path archivo = tmp.ruta() / "config.json";
  ASSERT_FALSE(archivos.EscribirAtomico(archivo, "primero"));
  HANDLE lector = CreateFileW(archivo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lector, INVALID_HANDLE_VALUE);
  std::thread suelta([lector] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(lector);
  });
  const base::Error err = archivos.EscribirAtomico(archivo, "segundo");
  suelta.join();
  EXPECT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(archivos.Leer(archivo).valor, "segundo");
}

}  // namespace
}  // namespace contratos
