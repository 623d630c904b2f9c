#include "plataforma/windows/procesos_windows.h"

#include <array>
#include <thread>

#include "base/formato.h"
#include "plataforma/linea_comandos.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

struct Tubo {
  HandlePropio lectura;    // ours
  HandlePropio escritura;  // the child's end, inheritable
};

base::Resultado<Tubo> crearTubo() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Tubo t;
  if (!CreatePipe(t.lectura.put(), t.escritura.put(), &sa, 0)) return {{}, ErrorUltimo("CreatePipe")};
  if (!SetHandleInformation(t.lectura.get(), HANDLE_FLAG_INHERIT, 0)) return {{}, ErrorUltimo("SetHandleInformation")};
  return {std::move(t), {}};
}

base::Resultado<HandlePropio> abrirNul() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HandlePropio nul = DeArchivo(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &sa, OPEN_EXISTING, 0, nullptr));
  if (!nul) return {{}, ErrorUltimo("CreateFileW(NUL)")};
  return {std::move(nul), {}};
}

// Reads a pipe until the child closes its end.
void leerTodo(HANDLE h, std::string& destino) {
  std::array<char, 4096> buf{};
  DWORD n = 0;
  while (ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0) destino.append(buf.data(), n);
}

// Starts the child with exactly the three given handles inherited (no other handle of
// ours leaks into it).
base::Resultado<ProcesoPropio> crear(const PedidoProceso& pedido, HANDLE entrada, HANDLE salida, HANDLE errores,
                                     DWORD banderasExtra) {
  std::wstring linea = Ancho(LineaDeComandos(pedido.ejecutable, pedido.argumentos));
  const std::wstring programa = Ancho(pedido.ejecutable);

  std::array<HANDLE, 3> heredados{entrada, salida, errores};
  SIZE_T tamano = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &tamano);
  std::string memoria(tamano, '\0');
  auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());  // NOLINT: the API's buffer
  if (!InitializeProcThreadAttributeList(lista, 1, 0, &tamano)) {
    return {{}, ErrorUltimo("InitializeProcThreadAttributeList")};
  }
  const AtributosProcesoPropios atributos(lista);
  const bool conHandles = entrada != nullptr;
  if (conHandles && !UpdateProcThreadAttribute(atributos.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredados.data(),
                                               sizeof(HANDLE) * heredados.size(), nullptr, nullptr)) {
    return {{}, ErrorUltimo("UpdateProcThreadAttribute")};
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  if (conHandles) {
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = entrada;
    si.StartupInfo.hStdOutput = salida;
    si.StartupInfo.hStdError = errores;
    si.lpAttributeList = atributos.get();
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, conHandles ? TRUE : FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (conHandles ? EXTENDED_STARTUPINFO_PRESENT : 0) |
                          banderasExtra,
                      nullptr, nullptr, &si.StartupInfo, &pi)) {
    return {{}, ErrorUltimo("CreateProcessW")};
  }
  return {ProcesoPropio{HandlePropio(pi.hProcess), HandlePropio(pi.hThread)}, {}};
}

base::Resultado<ResultadoProceso> correr(const PedidoProceso& pedido) {
  auto [nul, errNul] = abrirNul();
  if (errNul) return {{}, errNul};
  Tubo salida;
  Tubo errores;
  if (pedido.capturarSalida) {
    auto [s, e1] = crearTubo();
    if (e1) return {{}, e1};
    auto [e, e2] = crearTubo();
    if (e2) return {{}, e2};
    salida = std::move(s);
    errores = std::move(e);
  }
  HANDLE hSalida = pedido.capturarSalida ? salida.escritura.get() : nul.get();
  HANDLE hErrores = pedido.capturarSalida ? errores.escritura.get() : nul.get();
  auto [hijo, err] = crear(pedido, nul.get(), hSalida, hErrores, 0);
  if (err) return {{}, err};
  const HandlePropio& proceso = hijo.proceso;
  // Our copies of the child's ends must go, or the reads below never see the end.
  salida.escritura.Reset();
  errores.escritura.Reset();

  ResultadoProceso resultado;
  std::jthread lectorErrores;
  if (pedido.capturarSalida) {
    lectorErrores = std::jthread([&] { leerTodo(errores.lectura.get(), resultado.errores); });
  }
  std::jthread lectorSalida;
  if (pedido.capturarSalida) {
    lectorSalida = std::jthread([&] { leerTodo(salida.lectura.get(), resultado.salida); });
  }

  const DWORD espera = pedido.limite ? static_cast<DWORD>(pedido.limite->count()) : INFINITE;
  const DWORD r = WaitForSingleObject(proceso.get(), espera);
  if (r == WAIT_TIMEOUT) {
    resultado.tiempoAgotado = true;
    TerminateProcess(proceso.get(), 1);
    WaitForSingleObject(proceso.get(), INFINITE);
  } else if (r != WAIT_OBJECT_0) {
    const base::Error fallo = ErrorUltimo("WaitForSingleObject");
    TerminateProcess(proceso.get(), 1);
    return {{}, fallo};
  }
  // A grandchild that inherited the pipes may keep them open: the readers end when it does.
  if (lectorSalida.joinable()) lectorSalida.join();
  if (lectorErrores.joinable()) lectorErrores.join();

  DWORD codigo = 0;
  if (!GetExitCodeProcess(proceso.get(), &codigo)) return {{}, ErrorUltimo("GetExitCodeProcess")};
  resultado.codigoSalida = static_cast<int>(codigo);
  return {std::move(resultado), {}};
}

// Whichever call failed, the error names the program.
base::Error delPrograma(const PedidoProceso& pedido, const base::Error& err) {
  return base::Errorf("%s: %w", pedido.ejecutable, err);
}

}  // namespace

base::Resultado<ResultadoProceso> ProcesosWindows::Ejecutar(const PedidoProceso& pedido) {
  auto r = correr(pedido);
  if (r.error) r.error = delPrograma(pedido, r.error);
  return r;
}

base::Error ProcesosWindows::IniciarDesacoplado(const PedidoProceso& pedido) {
  // Nothing waits for it: its handles go at once.
  if (base::Error err = crear(pedido, nullptr, nullptr, nullptr, DETACHED_PROCESS).error)
    return delPrograma(pedido, err);
  return {};
}

}  // namespace plataforma::windows
