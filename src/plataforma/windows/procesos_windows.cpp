#include "plataforma/windows/procesos_windows.h"

// After win32.h, which brings <windows.h>.
#include "plataforma/windows/win32.h"
//
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/formato.h"
#include "plataforma/linea_comandos.h"
#include "plataforma/windows/tubo_windows.h"

namespace plataforma::windows {
namespace {

// One of the child's output streams. Our end is a named pipe read overlapped, so that one
// thread waits on the child and on both streams at once; the child's end is inheritable.
struct Flujo {
  HandlePropio lectura;
  HandlePropio escritura;
  HandlePropio evento;  // signalled when a read finishes
  OVERLAPPED solapado{};
  std::vector<char> bufer;
  std::string* destino = nullptr;
  bool pendiente = false;  // a read is under way
  bool cerrado = false;    // every writer has closed its end
};

constexpr DWORD kTamanoTubo = 64 * 1024;

// The process's user as SDDL text (S-1-5-18 for Local System).
base::Resultado<std::string> sidDelUsuario() {
  HandlePropio token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    return {{}, ErrorUltimo("OpenProcessToken(TOKEN_QUERY)")};
  }
  DWORD tamano = 0;
  (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &tamano);
  std::vector<std::uint64_t> memoria((tamano + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  if (!GetTokenInformation(token.get(), TokenUser, memoria.data(),
                           static_cast<DWORD>(memoria.size() * sizeof(std::uint64_t)), &tamano)) {
    return {{}, ErrorUltimo("GetTokenInformation(TokenUser)")};
  }
  const auto* usuario = reinterpret_cast<const TOKEN_USER*>(memoria.data());  // NOLINT: the API's buffer
  LocalPropio<wchar_t*> texto;
  if (!ConvertSidToStringSidW(usuario->User.Sid, texto.put())) return {{}, ErrorUltimo("ConvertSidToStringSidW")};
  return {Estrecho(texto.get()), {}};
}

// 128 random bits as hexadecimal text.
base::Resultado<std::string> nombreAleatorio() {
  std::array<unsigned char, 16> bits{};
  if (const NTSTATUS estado = BCryptGenRandom(nullptr, bits.data(), bits.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      !BCRYPT_SUCCESS(estado)) {
    return {{}, ErrorNtstatus("BCryptGenRandom(nombre de tubería)", estado)};
  }
  constexpr std::string_view kCifras = "0123456789abcdef";
  std::string texto;
  for (const unsigned char b : bits) {
    texto += kCifras[b >> 4];
    texto += kCifras[b & 0xF];
  }
  return {std::move(texto), {}};
}

}  // namespace

base::Resultado<TuboSalida> CrearTuboSalida() {
  auto [sid, errSid] = sidDelUsuario();
  if (errSid) return {{}, errSid};
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  if (base::Error e = DescriptorDeSddl(base::Sprintf("O:%sD:P(A;;GA;;;%s)", sid, sid), sd)) return {{}, e};
  auto [aleatorio, errAleatorio] = nombreAleatorio();
  if (errAleatorio) return {{}, errAleatorio};
  TuboSalida t;
  t.nombre = R"(\\.\pipe\corvialtex-)" + aleatorio;
  const std::wstring ancho = Ancho(t.nombre);
  SECURITY_ATTRIBUTES propio{sizeof propio, sd.get(), FALSE};
  t.lectura = DeArchivo(CreateNamedPipeW(
      ancho.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kTamanoTubo, 0, &propio));
  if (!t.lectura) return {{}, ErrorUltimo("CreateNamedPipeW(" + t.nombre + ")")};
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  t.escritura = DeArchivo(CreateFileW(ancho.c_str(), GENERIC_WRITE, 0, &heredable, OPEN_EXISTING, 0, nullptr));
  if (!t.escritura) return {{}, ErrorUltimo("CreateFileW(" + t.nombre + ")")};
  return {std::move(t), {}};
}

namespace {

base::Resultado<Flujo> crearFlujo(std::string& destino) {
  auto [tubo, err] = CrearTuboSalida();
  if (err) return {{}, err};
  Flujo f;
  f.lectura = std::move(tubo.lectura);
  f.escritura = std::move(tubo.escritura);
  f.evento = HandlePropio(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!f.evento) return {{}, ErrorUltimo("CreateEventW")};
  f.solapado.hEvent = f.evento.get();
  f.bufer.resize(kTamanoTubo);
  f.destino = &destino;
  return {std::move(f), {}};
}

// Takes what a finished read brought; a failed one (broken pipe, cancelled) ends the stream.
void recoger(Flujo& f) {
  DWORD n = 0;
  f.pendiente = false;
  if (GetOverlappedResult(f.lectura.get(), &f.solapado, &n, FALSE)) {
    f.destino->append(f.bufer.data(), n);
  } else {
    f.cerrado = true;
  }
}

// Reads until a read is under way or the stream has ended.
void leer(Flujo& f) {
  while (!f.pendiente && !f.cerrado) {
    if (ReadFile(f.lectura.get(), f.bufer.data(), kTamanoTubo, nullptr, &f.solapado)) {
      recoger(f);
    } else if (GetLastError() == ERROR_IO_PENDING) {
      f.pendiente = true;
    } else {
      f.cerrado = true;  // ERROR_BROKEN_PIPE: the child and everything it started closed their ends
    }
  }
}

// Ends a read still under way, keeping whatever it brought before it was cancelled. The
// wait is for the cancellation only, which the system completes at once.
void abandonar(Flujo& f) {
  if (!f.pendiente) return;
  CancelIoEx(f.lectura.get(), &f.solapado);
  DWORD n = 0;
  if (GetOverlappedResult(f.lectura.get(), &f.solapado, &n, TRUE)) f.destino->append(f.bufer.data(), n);
  f.pendiente = false;
}

base::Resultado<HandlePropio> abrirNul() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HandlePropio nul = DeArchivo(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &sa, OPEN_EXISTING, 0, nullptr));
  if (!nul) return {{}, ErrorUltimo("CreateFileW(NUL)")};
  return {std::move(nul), {}};
}

// Starts the child with exactly the three given handles inherited (no other handle of
// ours leaks into it).
base::Resultado<ProcesoPropio> crear(const PedidoProceso& pedido, HANDLE entrada, HANDLE salida, HANDLE errores,
                                     DWORD banderasExtra) {
  std::wstring linea =
      Ancho(pedido.lineaExacta ? *pedido.lineaExacta : LineaDeComandos(pedido.ejecutable, pedido.argumentos));
  const std::wstring programa = Ancho(pedido.ejecutable);
  const std::wstring directorio = Ancho(pedido.directorio);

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
                      nullptr, directorio.empty() ? nullptr : directorio.c_str(), &si.StartupInfo, &pi)) {
    return {{}, ErrorUltimo("CreateProcessW")};
  }
  return {ProcesoPropio{HandlePropio(pi.hProcess), HandlePropio(pi.hThread)}, {}};
}

// What the child wrote after it ended is still read for this long: a grandchild that inherited
// its output (an installer's helper, a service it started) may keep the pipes open for hours,
// and waiting for their end would hold the caller as long.
constexpr ULONGLONG kGraciaTrasSalidaMs = 1000;

base::Resultado<ResultadoProceso> correr(const PedidoProceso& pedido) {
  if (pedido.detener.stop_requested()) return {{}, ErrProcesoDetenido};
  // The stop, asked from any thread, wakes the wait below through this event.
  const HandlePropio alDetener(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!alDetener) return {{}, ErrorUltimo("CreateEventW")};
  const std::stop_callback avisar(pedido.detener, [h = alDetener.get()] { SetEvent(h); });
  auto [nul, errNul] = abrirNul();
  if (errNul) return {{}, errNul};
  ResultadoProceso resultado;
  std::vector<Flujo> flujos;
  if (pedido.capturarSalida) {
    for (std::string* destino : {&resultado.salida, &resultado.errores}) {
      auto [f, err] = crearFlujo(*destino);
      if (err) return {{}, err};
      flujos.push_back(std::move(f));
    }
  }
  HANDLE hSalida = pedido.capturarSalida ? flujos[0].escritura.get() : nul.get();
  HANDLE hErrores = pedido.capturarSalida ? flujos[1].escritura.get() : nul.get();
  // The child starts suspended inside a job of its own, so that a time-out or a stop ends it
  // with every process it started. Where the system refuses the job, they end the child alone.
  HandlePropio trabajo(CreateJobObjectW(nullptr, nullptr));
  if (!trabajo) return {{}, ErrorUltimo("CreateJobObjectW")};
  auto [hijo, err] = crear(pedido, nul.get(), hSalida, hErrores, CREATE_SUSPENDED);
  if (err) return {{}, err};
  const HandlePropio& proceso = hijo.proceso;
  if (!AssignProcessToJobObject(trabajo.get(), proceso.get())) trabajo.Reset();
  const auto terminar = [&] {
    if (!trabajo || !TerminateJobObject(trabajo.get(), 1)) TerminateProcess(proceso.get(), 1);
  };
  if (ResumeThread(hijo.hilo.get()) == static_cast<DWORD>(-1)) {
    const base::Error e = ErrorUltimo("ResumeThread");
    terminar();
    return {{}, e};
  }
  // Our copies of the child's ends must go, or the streams never end.
  for (Flujo& f : flujos) {
    f.escritura.Reset();
    leer(f);
  }

  const ULONGLONG inicio = GetTickCount64();
  const ULONGLONG limite =
      pedido.limite ? static_cast<ULONGLONG>(std::max<std::int64_t>(pedido.limite->count(), 0)) : 0;
  std::optional<ULONGLONG> finHijo;  // when the child ended
  base::Error fallo;
  bool detenido = false;
  for (;;) {
    // The stop first, then the child while it runs, then the streams being read.
    std::vector<HANDLE> esperados{alDetener.get()};
    std::vector<Flujo*> deEsperado{nullptr};
    if (!finHijo) {
      esperados.push_back(proceso.get());
      deEsperado.push_back(nullptr);
    }
    for (Flujo& f : flujos) {
      if (!f.pendiente) continue;
      esperados.push_back(f.evento.get());
      deEsperado.push_back(&f);
    }
    if (esperados.size() == 1) break;  // the child ended and so did its streams

    const ULONGLONG ahora = GetTickCount64();
    DWORD espera = INFINITE;
    if (finHijo) {
      espera = static_cast<DWORD>(kGraciaTrasSalidaMs - std::min(ahora - *finHijo, kGraciaTrasSalidaMs));
    } else if (pedido.limite) {
      espera = static_cast<DWORD>(std::min<ULONGLONG>(limite - std::min(ahora - inicio, limite), INFINITE - 1));
    }
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(esperados.size()), esperados.data(), FALSE, espera);
    if (r == WAIT_TIMEOUT && finHijo) break;  // only a grandchild keeps the streams open
    if (r == WAIT_TIMEOUT) {
      resultado.tiempoAgotado = true;
      terminar();
      WaitForSingleObject(proceso.get(), INFINITE);
      finHijo = GetTickCount64();
    } else if (r - WAIT_OBJECT_0 < esperados.size()) {
      const DWORD i = r - WAIT_OBJECT_0;
      if (Flujo* f = deEsperado[i]) {
        recoger(*f);
        leer(*f);
      } else if (i != 0) {
        finHijo = GetTickCount64();
      } else {
        // A caller that is stopping waits neither for the child nor for what a grandchild
        // still writes; a child that had already ended keeps its result.
        if (!finHijo) {
          detenido = true;
          terminar();
          WaitForSingleObject(proceso.get(), INFINITE);
        }
        break;
      }
    } else {
      fallo = ErrorUltimo("WaitForMultipleObjects");
      terminar();
      break;
    }
  }
  for (Flujo& f : flujos) abandonar(f);
  if (fallo) return {{}, fallo};
  if (detenido) return {{}, ErrProcesoDetenido};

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
  // Detached from the console and in a group of its own: a Ctrl+C of ours never reaches it.
  if (base::Error err = crear(pedido, nullptr, nullptr, nullptr, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP).error)
    return delPrograma(pedido, err);
  return {};
}

base::Resultado<std::filesystem::path> ProcesosWindows::RutaImagen(std::uint32_t pid) {
  const HandlePropio proceso(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!proceso) return {{}, ErrorUltimo(base::Sprintf("OpenProcess(%d)", pid))};
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    auto largo = static_cast<DWORD>(ruta.size());
    if (QueryFullProcessImageNameW(proceso.get(), 0, ruta.data(), &largo)) {
      ruta.resize(largo);
      return {std::filesystem::path(ruta), {}};
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || ruta.size() >= 32768) {
      return {{}, ErrorUltimo(base::Sprintf("QueryFullProcessImageNameW(%d)", pid))};
    }
    ruta.resize(ruta.size() * 2);
  }
}

}  // namespace plataforma::windows
