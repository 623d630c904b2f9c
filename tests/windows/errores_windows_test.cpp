// Failures of the real Windows layer, as Wine produces them: each error names the call that
// failed and what it was given (the file, the program, the registry key, the stream), so
// that a line in a log says where to look.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/formato.h"
#include "base/ruta.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/consola_windows.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

constexpr const char* kRaizRegistro = "SOFTWARE\\CorvialtexErrores";

class ErroresWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> siguiente{0};
    raiz = std::filesystem::temp_directory_path() /
           base::RutaDeUtf8(base::Sprintf("corvialtex-errores-%d-%d", GetCurrentProcessId(), siguiente++));
    std::filesystem::create_directories(raiz);
    std::ofstream(raiz / "existe.txt") << "x";
    ASSERT_FALSE(registro.BorrarArbol(kRaizRegistro));
    // A volatile key: the registry refuses a lasting key below it.
    ClavePropia volatil;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Ancho(Volatil()).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, volatil.put(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    std::filesystem::remove_all(raiz);
    EXPECT_FALSE(registro.BorrarArbol(kRaizRegistro));
  }

  static std::string Volatil() { return std::string(kRaizRegistro) + "\\Volatil"; }
  std::string En(std::string_view nombre) const { return base::Utf8DeRuta(raiz / base::RutaDeUtf8(nombre)); }

  std::filesystem::path raiz;
  RegistroWindows registro;
};

// What a failure is, how it comes about, and how its error text begins: the argument and
// the call, in the order the facility writes them.
struct Caso {
  std::string que;
  std::function<base::Error()> fallar;
  std::string inicio;
};

TEST_F(ErroresWindowsTest, EveryFailureNamesItsCallAndItsArgument) {
  ArchivosWindows archivos;
  ProcesosWindows procesos;
  const std::string programa = En("no-existe.exe");
  const std::vector<Caso> casos = {
      {"list a missing directory", [&] { return archivos.Listar(raiz / "no-existe").error; },
       En("no-existe") + ": GetFileAttributes: "},
      {"read a missing file", [&] { return archivos.Leer(raiz / "falta.txt").error; },
       En("falta.txt") + ": GetFileAttributes: "},
      {"create a directory whose parent is missing", [&] { return archivos.CrearDirectorio(raiz / "no-existe" / "x"); },
       En("no-existe\\x") + ": CreateDirectory: "},
      {"move a file into a missing directory",
       [&] { return archivos.Renombrar(raiz / "existe.txt", raiz / "no-existe" / "b.txt"); },
       En("existe.txt") + " -> " + En("no-existe\\b.txt") + ": MoveFileEx: "},
      {"run a program that does not exist",
       [&] {
         return procesos.Ejecutar({programa, {"a"}, std::chrono::seconds(30), true}).error;
       },
       programa + ": CreateProcessW: "},
      {"start a program that does not exist",
       [&] {
         return procesos.IniciarDesacoplado({programa, {}, {}, false});
       },
       programa + ": CreateProcessW: "},
      {"a lasting key below a volatile one", [&] { return registro.EscribirTexto(Volatil() + "\\Hija", "Valor", "x"); },
       "crear HKLM\\" + Volatil() + "\\Hija: RegCreateKeyExW: "},
      {"write to a standard output that cannot be written",
       [&] {
         const HandlePropio soloLectura = DeArchivo(CreateFileW((raiz / "existe.txt").c_str(), GENERIC_READ,
                                                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
         if (!soloLectura) return ErrorUltimo("CreateFileW");
         HANDLE anterior = GetStdHandle(STD_OUTPUT_HANDLE);
         SetStdHandle(STD_OUTPUT_HANDLE, soloLectura.get());
         base::Error err = ConsolaWindows().EscribirSalida("hola");
         SetStdHandle(STD_OUTPUT_HANDLE, anterior);
         return err;
       },
       "WriteFile(salida estándar): "},
  };
  for (const Caso& c : casos) {
    const base::Error err = c.fallar();
    EXPECT_TRUE(err) << c.que;
    EXPECT_TRUE(err.Mensaje().starts_with(c.inicio)) << c.que << "\n  " << err.Mensaje() << "\n  " << c.inicio;
    // The system's own account follows.
    EXPECT_GT(err.Mensaje().size(), c.inicio.size()) << c.que;
  }
}

}  // namespace
}  // namespace plataforma::windows
