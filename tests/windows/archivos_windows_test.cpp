// The file operations on the real Windows layer, held to the contract the host's are held to.
#include "plataforma/windows/archivos_windows.h"

#include <gtest/gtest.h>

#include <atomic>

#include "contratos/archivos_contrato.h"
#include "windows/enlaces.h"

namespace contratos {
namespace {

class BancoWindows final : public BancoArchivos {
 public:
  BancoWindows() {
    static std::atomic<int> siguiente{0};
    raiz_ = std::filesystem::temp_directory_path() /
            base::RutaDeUtf8(base::Sprintf("corvialtex-contrato-%d-%d", GetCurrentProcessId(), siguiente++));
    EXPECT_FALSE(pruebas::Limpiar(raiz_));
    std::filesystem::create_directories(raiz_);
  }
  ~BancoWindows() override { EXPECT_FALSE(pruebas::Limpiar(raiz_)); }
  plataforma::Archivos& archivos() override { return archivos_; }
  std::filesystem::path Raiz() override { return raiz_; }
  void PlantarEnlace(const std::filesystem::path& enlace, const std::filesystem::path& destino) override {
    const base::Error err = pruebas::PlantarEnlace(enlace, destino);
    ASSERT_FALSE(err) << err.Mensaje();
  }
  bool PlantarEnlaceDuro(const std::filesystem::path& nuevo, const std::filesystem::path& existente) override {
    return CreateHardLinkW(nuevo.c_str(), existente.c_str(), nullptr) != FALSE;
  }
  bool BorraEnlaces() override { return !pruebas::EsWine(); }

 private:
  std::filesystem::path raiz_;
  plataforma::windows::ArchivosWindows archivos_;
};

INSTANTIATE_TEST_SUITE_P(Windows, ContratoArchivos,
                         testing::Values(FabricaBanco([] { return std::make_unique<BancoWindows>(); })));

}  // namespace
}  // namespace contratos
