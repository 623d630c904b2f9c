#include "plataforma/windows/entorno_windows.h"

#include "contratos/entorno_contrato.h"
#include "plataforma/windows/win32.h"
#include "support/archivos.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Windows, ContratoEntorno,
                         testing::Values(ImplementacionEntorno{
                             "Windows", [] { return std::make_unique<plataforma::windows::EntornoWindows>(); },
                             [](plataforma::Entorno& e) { return pruebas::Leer(e.RutaEjecutable().valor); }}),
                         NombreEntorno);

namespace {

using plataforma::windows::DeArchivo;
using plataforma::windows::HandlePropio;

// This binary links the Windows environment, so it holds its own executable from the start:
// nobody can put another file in its place while it runs, by any of the three ways there are.
TEST(EntornoWindowsTest, TheRunningExecutableCannotBeRenamedWrittenOrDeleted) {
  plataforma::windows::EntornoWindows entorno;
  auto [ruta, err] = entorno.RutaEjecutable();
  ASSERT_FALSE(err) << err.Mensaje();
  const std::wstring propia = ruta.wstring();
  const std::wstring otra = propia + L".apartado";

  const BOOL movido = MoveFileExW(propia.c_str(), otra.c_str(), 0);
  const DWORD errMover = GetLastError();
  if (movido) {
    (void)MoveFileExW(otra.c_str(), propia.c_str(), 0);  // the binary's own name back
    FAIL() << "renamed while running";                   // and no deletion tried
  }
  EXPECT_EQ(errMover, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  const HandlePropio escritura =
      DeArchivo(CreateFileW(propia.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_FALSE(escritura);
  EXPECT_FALSE(DeleteFileW(propia.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

}  // namespace
}  // namespace contratos
