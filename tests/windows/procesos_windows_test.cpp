// The process runner against a real child under Wine: what it writes on each stream, its exit
// code, the time limit and the stop, and a grandchild that keeps the child's output open after
// it ended.
#include <gtest/gtest.h>

#include <aclapi.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/ruta.h"
#include "base/texto.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/tubo_windows.h"
#include "plataforma/windows/win32.h"
#include "support/dir_temporal.h"

namespace plataforma::windows {
namespace {

ResultadoProceso Ejecutar(const PedidoProceso& pedido) {
  ProcesosWindows procesos;
  auto [r, err] = procesos.Ejecutar(pedido);
  EXPECT_FALSE(err) << err.Mensaje();
  return r;
}
ResultadoProceso Correr(std::vector<std::string> argumentos,
                        std::chrono::milliseconds limite = std::chrono::minutes(2)) {
  return Ejecutar({CORVIALTEX_HIJO, std::move(argumentos), limite, true});
}

// The system directory as the product finds it, where the system's tools are.
std::string DirSistema() {
  EntornoWindows entorno;
  auto [dir, err] = entorno.DirSistema();
  EXPECT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(std::filesystem::exists(dir / "cmd.exe")) << dir;
  return dir.string();
}

TEST(ProcesosWindowsTest, GivesBackEachStreamAndTheExitCode) {
  struct Caso {
    std::vector<std::string> argumentos;
    std::string salida, errores;
    int codigo;
  };
  const std::vector<Caso> casos = {
      {{"eco", "hola\n", "", "0"}, "hola\n", "", 0},
      {{"eco", "", "fallo grave", "7"}, "", "fallo grave", 7},
      {{"eco", "configuración lista", "año \"citado\"", "0"}, "configuración lista", "año \"citado\"", 0},
      {{"eco", "", "", "3221225477"}, "", "", -1073741819},  // an exception code comes back as the system gives it
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.argumentos[1] + "|" + c.argumentos[2]);
    const ResultadoProceso r = Correr(c.argumentos);
    EXPECT_EQ(r.salida, c.salida);
    EXPECT_EQ(r.errores, c.errores);
    EXPECT_EQ(r.codigoSalida, c.codigo);
    EXPECT_FALSE(r.tiempoAgotado);
  }
}

// Far more than a pipe holds, on both streams one after the other: the child blocks on its
// standard error unless standard output is being read at the same time, and the reverse.
TEST(ProcesosWindowsTest, ReadsBothStreamsWhileTheChildWrites) {
  const ResultadoProceso r = Correr({"mucho", "1048576"});
  EXPECT_EQ(r.codigoSalida, 0);
  EXPECT_EQ(r.salida, std::string(1048576, 'x'));
  EXPECT_EQ(r.errores, std::string(1048576, 'x'));
}

TEST(ProcesosWindowsTest, AChildPastItsLimitIsEnded) {
  const ResultadoProceso r = Correr({"espera", "600000"}, std::chrono::milliseconds(300));
  EXPECT_TRUE(r.tiempoAgotado);
  EXPECT_EQ(r.codigoSalida, 1);
}

// A hung installer or helper is ended with everything it started: the child sleeps ten
// minutes after starting a grandchild that sleeps as long.
TEST(ProcesosWindowsTest, ATimeOutEndsTheChildWithEveryProcessItStarted) {
  const ResultadoProceso r = Correr({"arbol"}, std::chrono::seconds(3));
  EXPECT_TRUE(r.tiempoAgotado);
  ASSERT_FALSE(r.salida.empty());
  const auto pid = static_cast<DWORD>(std::stoul(r.salida));
  const HandlePropio nieto(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!nieto) return;  // gone already, handles and all
  const DWORD espera = WaitForSingleObject(nieto.get(), 60000);
  EXPECT_EQ(espera, WAIT_OBJECT_0) << "the grandchild " << pid << " outlived the time-out";
  if (espera != WAIT_OBJECT_0) TerminateProcess(nieto.get(), 0);
}

// The agent's service stopping while a child runs: the child, and the grandchild it started,
// are ended at once, and the runner comes back with the stop's error naming the program.
TEST(ProcesosWindowsTest, AStopEndsTheChildWithEveryProcessItStarted) {
  const pruebas::DirTemporal dir;
  const std::filesystem::path ids = dir.ruta() / "ids.txt";
  std::stop_source parar;
  PedidoProceso pedido{CORVIALTEX_HIJO, {"arbol", base::Utf8DeRuta(ids)}, std::chrono::minutes(5), true};
  pedido.detener = parar.get_token();
  base::Resultado<ResultadoProceso> r;
  std::thread hilo([&] {
    ProcesosWindows procesos;
    r = procesos.Ejecutar(pedido);
  });
  // The child writes its own id and the grandchild's once both run.
  std::array<DWORD, 2> pids{};
  for (int i = 0; i < 600 && !std::filesystem::exists(ids); ++i) Sleep(100);
  std::ifstream(ids) >> pids[0] >> pids[1];
  std::array<HandlePropio, 2> procesos;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    procesos[i] = HandlePropio(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pids[i]));
    EXPECT_TRUE(procesos[i]) << "process " << pids[i] << " of the tree is not running";
  }
  parar.request_stop();
  hilo.join();
  EXPECT_TRUE(base::Is(r.error, ErrProcesoDetenido)) << r.error.Mensaje();
  EXPECT_EQ(r.error.Mensaje(), std::string(CORVIALTEX_HIJO) + ": proceso detenido");
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (!procesos[i]) continue;
    const DWORD espera = WaitForSingleObject(procesos[i].get(), 60000);
    EXPECT_EQ(espera, WAIT_OBJECT_0) << "process " << pids[i] << " outlived the stop";
    if (espera != WAIT_OBJECT_0) TerminateProcess(procesos[i].get(), 0);
  }
}

// The working directory, and a command line given whole reaches the child as it was written
// (double blanks and all), where separate arguments are quoted by the runner.
TEST(ProcesosWindowsTest, AWorkingDirectoryAndAnExactCommandLine) {
  PedidoProceso enSistema{CORVIALTEX_HIJO, {"dir"}, std::chrono::minutes(2), true};
  enSistema.directorio = DirSistema();
  EXPECT_EQ(Ejecutar(enSistema).salida, DirSistema());

  const std::string exacta = R"(hijo.exe linea  /x  "con comillas" /y)";
  PedidoProceso tal{CORVIALTEX_HIJO, {"no", "se", "usan"}, std::chrono::minutes(2), true};
  tal.lineaExacta = exacta;
  EXPECT_EQ(Ejecutar(tal).salida, exacta);
  EXPECT_EQ(Correr({"linea", "a b"}).salida, std::string("\"") + CORVIALTEX_HIJO + R"(" linea "a b")");
}

// The child starts a long-lived process that inherits its standard output and error, as an
// installer leaves a helper or a service behind. The runner must come back with what the
// child wrote once the child has ended, not when the grandchild closes the pipes.
TEST(ProcesosWindowsTest, AGrandchildHoldingTheStreamsDoesNotHoldTheResult) {
  const ResultadoProceso r = Correr({"nieto"});
  EXPECT_EQ(r.codigoSalida, 0);
  EXPECT_FALSE(r.tiempoAgotado);
  ASSERT_FALSE(r.salida.empty());
  EXPECT_EQ(r.salida.back(), '\n');

  // The grandchild still runs (a runner that waited for the pipes to close would only have
  // come back after its minute); it is ours to end.
  const auto pid = static_cast<DWORD>(std::stoul(r.salida));
  const HandlePropio nieto(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(nieto) << "el nieto " << pid << " ya terminó";
  EXPECT_EQ(WaitForSingleObject(nieto.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(nieto.get(), 0));
  EXPECT_EQ(WaitForSingleObject(nieto.get(), 60000), WAIT_OBJECT_0);
}

// The image a process was started from, as the system recorded it: what tells RustDesk's own
// connection manager from any program started with its name and its argument.
TEST(ProcesosWindowsTest, TheImageOfARunningProcessIsTheFileItWasStartedFrom) {
  const ResultadoProceso r = Correr({"nieto"});
  ASSERT_FALSE(r.salida.empty());
  const auto pid = static_cast<DWORD>(std::stoul(r.salida));
  const HandlePropio nieto(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(nieto) << "el nieto " << pid << " ya terminó";
  ProcesosWindows procesos;
  auto [imagen, err] = procesos.RutaImagen(pid);
  EXPECT_TRUE(TerminateProcess(nieto.get(), 0));
  EXPECT_EQ(WaitForSingleObject(nieto.get(), 60000), WAIT_OBJECT_0);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(base::IgualSinMayusculas(base::Utf8DeRuta(imagen),
                                       base::Utf8DeRuta(std::filesystem::path(CORVIALTEX_HIJO).lexically_normal())))
      << imagen;

  auto [ninguna, errNinguno] = procesos.RutaImagen(0xFFFFFFF0);
  EXPECT_TRUE(errNinguno.Mensaje().starts_with("OpenProcess(4294967280): ")) << errNinguno.Mensaje();
}

// The user of this process's token.
std::vector<std::uint64_t> UsuarioDelProceso() {
  HandlePropio token;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  std::vector<std::uint64_t> memoria(256);
  DWORD n = 0;
  EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, memoria.data(), memoria.size() * 8, &n));
  return memoria;
}
PSID SidDe(std::vector<std::uint64_t>& usuario) {
  return reinterpret_cast<TOKEN_USER*>(usuario.data())->User.Sid;  // NOLINT: the API's buffer
}

// A child's output pipe: nobody can guess its name to make it first, nobody but this process's
// user may open it, and its one instance is taken by the child's end.
TEST(ProcesosWindowsTest, AChildsOutputPipeHasARandomNameAndIsThisUsersAlone) {
  auto [a, errA] = CrearTuboSalida();
  ASSERT_FALSE(errA) << errA.Mensaje();
  auto [b, errB] = CrearTuboSalida();
  ASSERT_FALSE(errB) << errB.Mensaje();
  EXPECT_NE(a.nombre, b.nombre);
  for (const std::string& nombre : {a.nombre, b.nombre}) {
    EXPECT_TRUE(std::regex_match(nombre, std::regex(R"(\\\\\.\\pipe\\corvialtex-[0-9a-f]{32})"))) << nombre;
  }

  std::vector<std::uint64_t> usuario = UsuarioDelProceso();
  PSID dueno = nullptr;
  PACL dacl = nullptr;
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  ASSERT_EQ(GetSecurityInfo(a.lectura.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &dueno, nullptr, &dacl, nullptr, sd.put()),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dueno, nullptr);
  EXPECT_TRUE(EqualSid(dueno, SidDe(usuario)));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd.get(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited";
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* entrada = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entrada));
  const auto* permitido = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
  EXPECT_EQ(permitido->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&permitido->SidStart), SidDe(usuario)));  // NOLINT: the API's layout

  const std::wstring ancho = Ancho(a.nombre);
  const HandlePropio otroCliente =
      DeArchivo(CreateFileW(ancho.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(otroCliente) << "its one instance is the child's";
  const HandlePropio otroServidor = DeArchivo(
      CreateNamedPipeW(ancho.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
  EXPECT_FALSE(otroServidor) << "no second instance";
}

}  // namespace
}  // namespace plataforma::windows
