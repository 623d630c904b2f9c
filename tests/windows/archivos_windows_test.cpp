// The file operations on the real Windows layer, held to the contract the host's are held to.
#include "plataforma/windows/archivos_windows.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <thread>
#include <vector>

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

// The owner and rules an object has now, as SDDL.
std::string SddlDe(const std::filesystem::path& ruta) {
  plataforma::windows::LocalPropio<PSECURITY_DESCRIPTOR> sd;
  if (GetNamedSecurityInfoW(ruta.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, sd.put()) != ERROR_SUCCESS) {
    return "?";
  }
  plataforma::windows::LocalPropio<wchar_t*> texto;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          sd.get(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, texto.put(), nullptr)) {
    return "?";
  }
  return plataforma::windows::Estrecho(texto.get());
}

// A folder someone else made first, open to everyone, with a file of theirs still open in it:
// never adopted. It goes aside with the file, and the agent's folder is a new one. The
// agent's own folder, with its rules, is left as it is.
TEST(ArchivosWindowsTest, SomeoneElsesFolderIsMovedAsideTheAgentsOwnIsKept) {
  constexpr std::string_view kSddl = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  pruebas::DirTemporal tmp;
  plataforma::windows::ArchivosWindows archivos;
  const std::filesystem::path dir = tmp.ruta() / "Agent";
  // Local Service stands for a standard user: a well-known account that is neither the
  // system, nor the administrators, nor this test's user.
  plataforma::windows::LocalPropio<PSECURITY_DESCRIPTOR> ajeno;
  ASSERT_FALSE(plataforma::windows::DescriptorDeSddl("O:LSD:(A;OICI;FA;;;WD)", ajeno));
  SECURITY_ATTRIBUTES sa{sizeof sa, ajeno.get(), FALSE};
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), &sa));
  const std::filesystem::path suyo = dir / "agent.log";
  HANDLE abierto = CreateFileW(suyo.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(abierto, INVALID_HANDLE_VALUE);
  if (SddlDe(dir).starts_with("O:LS")) {
    ASSERT_FALSE(archivos.ProtegerDirectorio(dir, kSddl));
    EXPECT_EQ(archivos.Tipo(suyo).valor, plataforma::TipoEntrada::NoExiste) << "what they left stayed";
    EXPECT_TRUE(SddlDe(dir).starts_with("O:BAD:P")) << SddlDe(dir);
    std::vector<std::string> aparte;
    for (const auto& e : archivos.Listar(tmp.ruta()).valor) {
      if (e.nombre != "Agent") aparte.push_back(e.nombre);
    }
    ASSERT_EQ(aparte.size(), 1U);
    EXPECT_TRUE(aparte[0].starts_with("Agent.ajeno-")) << aparte[0];
  } else {
    // Wine gives every file the user that makes it, whatever owner it is given: the move is
    // shown on the host, against the fake's Windows rules.
    ASSERT_FALSE(archivos.ProtegerDirectorio(dir, kSddl));
  }
  CloseHandle(abierto);

  ASSERT_FALSE(archivos.EscribirAtomico(dir / "config.json", "{}"));
  const std::size_t entradas = archivos.Listar(tmp.ruta()).valor.size();
  ASSERT_FALSE(archivos.ProtegerDirectorio(dir, kSddl));
  EXPECT_EQ(archivos.Leer(dir / "config.json").valor, "{}");
  EXPECT_EQ(archivos.Listar(tmp.ruta()).valor.size(), entradas);
}

}  // namespace
}  // namespace contratos
