#include "plataforma/windows/servicios_windows.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/formato.h"
#include "plataforma/linea_comandos.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

// How long the service manager is told a start or a step of the stop may take.
constexpr DWORD kPistaEspera = 30000;
constexpr std::chrono::milliseconds kRenovarPista{1000};
// How long a service's process is given to end once its service has stopped, on its own
// (it only has to return and exit) and again once ended by force.
constexpr DWORD kEsperaFin = 5000;

base::Resultado<ServicioPropio> conectar(DWORD acceso) {
  ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, acceso));
  if (!scm) return {ServicioPropio(), ErrorUltimo("OpenSCManagerW")};
  return {std::move(scm), {}};
}

// The service, opened with those rights; one that does not exist wraps ErrServicioNoInstalado.
base::Resultado<ServicioPropio> abrir(const std::string& nombre, DWORD acceso) {
  auto [scm, err] = conectar(SC_MANAGER_CONNECT);
  if (err) return {ServicioPropio(), err};
  ServicioPropio s(OpenServiceW(scm.get(), Ancho(nombre).c_str(), acceso));
  if (s) return {std::move(s), {}};
  const DWORD codigo = GetLastError();
  base::Error e = ErrorWin32(base::Sprintf("OpenServiceW(%s)", nombre), codigo);
  if (codigo == ERROR_SERVICE_DOES_NOT_EXIST) {
    e = base::Wrap(e.Mensaje() + ": " + ErrServicioNoInstalado.Mensaje(), {ErrServicioNoInstalado});
  }
  return {ServicioPropio(), e};
}

base::Resultado<DWORD> consultar(SC_HANDLE s, const std::string& nombre) {
  SERVICE_STATUS estado{};
  if (!QueryServiceStatus(s, &estado)) return {0, ErrorUltimo(base::Sprintf("QueryServiceStatus(%s)", nombre))};
  return {estado.dwCurrentState, {}};
}

// The process running the service, to wait for and, when allowed, to end; none when it does
// not run or cannot be opened.
// The id of the process running the service; 0 when it is stopped.
base::Resultado<DWORD> pidDe(SC_HANDLE s, const std::string& nombre) {
  SERVICE_STATUS_PROCESS estado{};
  DWORD largo = 0;
  if (!QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&estado), sizeof estado, &largo)) {
    return {0, ErrorUltimo(base::Sprintf("QueryServiceStatusEx(%s)", nombre))};
  }
  return {estado.dwCurrentState == SERVICE_STOPPED ? 0 : estado.dwProcessId, {}};
}

HandlePropio procesoDe(SC_HANDLE s, const std::string& nombre) {
  const DWORD pid = pidDe(s, nombre).valor;
  if (pid == 0) return {};
  HandlePropio proceso(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  if (!proceso) proceso = HandlePropio(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return proceso;
}

// After the service has reported STOPPED: its process still ends on its own, holding its
// executable and its files until then. One still there after kEsperaFin is hung in its exit,
// has nothing left to do, and is ended.
base::Error esperarFin(HANDLE proceso, const std::string& nombre) {
  if (proceso == nullptr) return {};
  if (WaitForSingleObject(proceso, kEsperaFin) == WAIT_OBJECT_0) return {};
  if (!TerminateProcess(proceso, ERROR_SERVICE_REQUEST_TIMEOUT)) {
    return ErrorUltimo(base::Sprintf("TerminateProcess(%s)", nombre));
  }
  if (WaitForSingleObject(proceso, kEsperaFin) == WAIT_OBJECT_0) return {};
  return base::Errorf("el proceso del servicio %s no terminó", nombre);
}

// A setting applied after creation. Wine's service manager keeps neither the delayed start
// nor the recovery actions and answers ERROR_INVALID_LEVEL: for those two, and only that
// answer, the service stands without it.
base::Error configurar(SC_HANDLE s, const std::string& nombre, DWORD nivel, void* info, const char* que,
                       bool puedeFaltar) {
  if (ChangeServiceConfig2W(s, nivel, info)) return {};
  const DWORD codigo = GetLastError();
  if (puedeFaltar && codigo == ERROR_INVALID_LEVEL) return {};
  return ErrorWin32(base::Sprintf("ChangeServiceConfig2W(%s, %s)", nombre, que), codigo);
}

// --- running as the service -------------------------------------------------------------

// The one service this process runs. The service manager's callbacks take no context of
// ours, so they find it here; Correr sets it before the dispatcher starts.
struct Corrida {
  std::wstring nombre;
  ProgramaServicio* programa = nullptr;
  SERVICE_STATUS_HANDLE estado = nullptr;
  HandlePropio parar;
  std::atomic<DWORD> punto{0};
  base::Error error;
};
Corrida* corrida = nullptr;

void informar(DWORD estado, DWORD salida = NO_ERROR, DWORD pista = 0) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = estado;
  s.dwControlsAccepted = estado == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  s.dwWin32ExitCode = salida;
  s.dwServiceSpecificExitCode = salida == ERROR_SERVICE_SPECIFIC_ERROR ? 1 : 0;
  s.dwWaitHint = pista;
  // A pending state tells its progress by its check point; a settled one has none.
  s.dwCheckPoint = estado == SERVICE_START_PENDING || estado == SERVICE_STOP_PENDING ? ++corrida->punto : 0;
  SetServiceStatus(corrida->estado, &s);
}

// The service manager's thread: answers at once; the stop runs on the service's thread.
DWORD WINAPI control(DWORD codigo, DWORD, void*, void*) {
  switch (codigo) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      informar(SERVICE_STOP_PENDING, NO_ERROR, kPistaEspera);
      SetEvent(corrida->parar.get());
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Runs paso on a thread of its own and renews the pending state's wait hint every
// kRenovarPista until it ends; its end is seen at once, so the settled state follows it.
base::Error conPista(DWORD estado, const std::function<base::Error()>& paso) {
  std::mutex mu;
  std::condition_variable fin;
  bool hecho = false;
  base::Error err;
  std::thread hilo([&] {
    base::Error e = paso();
    const std::lock_guard lock(mu);
    err = std::move(e);
    hecho = true;
    fin.notify_one();
  });
  {
    std::unique_lock lock(mu);
    while (!fin.wait_for(lock, kRenovarPista, [&] { return hecho; })) informar(estado, NO_ERROR, kPistaEspera);
  }
  hilo.join();
  return err;
}

void WINAPI principal(DWORD, wchar_t**) {
  corrida->estado = RegisterServiceCtrlHandlerExW(corrida->nombre.c_str(), control, nullptr);
  if (corrida->estado == nullptr) {
    corrida->error = ErrorUltimo("RegisterServiceCtrlHandlerExW");
    return;
  }
  informar(SERVICE_START_PENDING, NO_ERROR, kPistaEspera);
  if (base::Error err = conPista(SERVICE_START_PENDING, [] { return corrida->programa->Iniciar(); })) {
    corrida->error = err;
    informar(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    return;
  }
  informar(SERVICE_RUNNING);
  WaitForSingleObject(corrida->parar.get(), INFINITE);
  corrida->error = conPista(SERVICE_STOP_PENDING, [] { return corrida->programa->Detener(); });
  informar(SERVICE_STOPPED);
}

BOOL WINAPI consola(DWORD evento) {
  if (evento != CTRL_C_EVENT && evento != CTRL_BREAK_EVENT && evento != CTRL_CLOSE_EVENT) return FALSE;
  SetEvent(corrida->parar.get());
  return TRUE;
}

}  // namespace

base::Resultado<EstadoServicio> AdministradorServiciosWindows::Estado(const DefinicionServicio& def) {
  auto [s, err] = abrir(def.nombre, SERVICE_QUERY_STATUS);
  if (base::Is(err, ErrServicioNoInstalado)) return {EstadoServicio::NoInstalado, {}};
  if (err) return {{}, err};
  auto [estado, errConsulta] = consultar(s.get(), def.nombre);
  if (errConsulta) return {{}, errConsulta};
  const bool corre = estado == SERVICE_RUNNING || estado == SERVICE_START_PENDING;
  return {corre ? EstadoServicio::Corriendo : EstadoServicio::Detenido, {}};
}

base::Error AdministradorServiciosWindows::Instalar(const DefinicionServicio& def) {
  auto [scm, err] = conectar(SC_MANAGER_CREATE_SERVICE);
  if (err) return err;
  const std::wstring nombre = Ancho(def.nombre);
  const std::wstring visible = Ancho(def.nombreVisible);
  const std::wstring linea = Ancho(LineaDeComandos(def.ejecutable, def.argumentos));
  const DWORD inicio = def.inicioAutomatico ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
  ServicioPropio s(CreateServiceW(scm.get(), nombre.c_str(), visible.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, inicio, SERVICE_ERROR_NORMAL, linea.c_str(), nullptr,
                                  nullptr, nullptr, nullptr, nullptr));
  if (!s) {
    if (GetLastError() != ERROR_SERVICE_EXISTS) return ErrorUltimo(base::Sprintf("CreateServiceW(%s)", def.nombre));
    // Repaired: every setting this definition has, the account (LocalSystem) and the
    // dependencies (none) included, whatever an earlier layout or a half install left.
    s = ServicioPropio(OpenServiceW(scm.get(), nombre.c_str(), SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG));
    if (!s) return ErrorUltimo(base::Sprintf("OpenServiceW(%s)", def.nombre));
    if (!ChangeServiceConfigW(s.get(), SERVICE_WIN32_OWN_PROCESS, inicio, SERVICE_ERROR_NORMAL, linea.c_str(), L"",
                              nullptr, L"\0", L"LocalSystem", L"", visible.c_str())) {
      return ErrorUltimo(base::Sprintf("ChangeServiceConfigW(%s)", def.nombre));
    }
  }

  std::wstring descripcion = Ancho(def.descripcion);
  SERVICE_DESCRIPTIONW d{descripcion.data()};
  if (base::Error e = configurar(s.get(), def.nombre, SERVICE_CONFIG_DESCRIPTION, &d, "descripción", false)) return e;
  SERVICE_DELAYED_AUTO_START_INFO r{def.inicioAutomatico && def.inicioRetrasado ? TRUE : FALSE};
  if (base::Error e = configurar(s.get(), def.nombre, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &r, "retraso", true)) {
    return e;
  }
  SC_ACTION accion{
      SC_ACTION_RESTART,
      static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(def.esperaReinicio).count())};
  // The failure count starts again after a day without failures. The list is always given:
  // an empty one clears what an earlier registration set, a missing one would keep it.
  SERVICE_FAILURE_ACTIONSW f{};
  f.dwResetPeriod = 24 * 60 * 60;
  f.cActions = def.reiniciarAlFallar ? 1 : 0;
  f.lpsaActions = &accion;
  return configurar(s.get(), def.nombre, SERVICE_CONFIG_FAILURE_ACTIONS, &f, "reinicio", true);
}

base::Error AdministradorServiciosWindows::Desinstalar(const DefinicionServicio& def) {
  auto [s, err] = abrir(def.nombre, DELETE);
  if (err) return err;
  if (!DeleteService(s.get())) return ErrorUltimo(base::Sprintf("DeleteService(%s)", def.nombre));
  return {};
}

base::Error AdministradorServiciosWindows::Iniciar(const DefinicionServicio& def) {
  auto [s, err] = abrir(def.nombre, SERVICE_START | SERVICE_QUERY_STATUS);
  if (err) return err;
  if (!StartServiceW(s.get(), 0, nullptr)) return ErrorUltimo(base::Sprintf("StartServiceW(%s)", def.nombre));
  // Started means running: a service that ends while it starts (its program failed, or its
  // process died) is no start, and says how it ended.
  const ULONGLONG hasta = GetTickCount64() + static_cast<ULONGLONG>(kEsperaArranque.count()) * 1000U;
  for (;;) {
    SERVICE_STATUS estado{};
    if (!QueryServiceStatus(s.get(), &estado)) return ErrorUltimo(base::Sprintf("QueryServiceStatus(%s)", def.nombre));
    if (estado.dwCurrentState == SERVICE_RUNNING) return {};
    if (estado.dwCurrentState == SERVICE_STOPPED || estado.dwCurrentState == SERVICE_STOP_PENDING) {
      const DWORD salida = estado.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? estado.dwServiceSpecificExitCode
                                                                                  : estado.dwWin32ExitCode;
      return base::Errorf("el servicio %s se detuvo al arrancar (código de salida %d)", def.nombre, salida);
    }
    if (GetTickCount64() >= hasta) {
      return base::Errorf("el servicio %s no llegó a correr en %d s", def.nombre, kEsperaArranque.count());
    }
    Sleep(100);
  }
}

base::Resultado<std::uint32_t> AdministradorServiciosWindows::Proceso(const DefinicionServicio& def) {
  auto [s, err] = abrir(def.nombre, SERVICE_QUERY_STATUS);
  if (err) return {0, err};
  auto [pid, errPid] = pidDe(s.get(), def.nombre);
  return {static_cast<std::uint32_t>(pid), errPid};
}

base::Error AdministradorServiciosWindows::Detener(const DefinicionServicio& def, std::chrono::milliseconds espera) {
  auto [s, err] = abrir(def.nombre, SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (err) return err;
  const ULONGLONG hasta = GetTickCount64() + static_cast<ULONGLONG>(espera.count());
  // Stopped once the process that ran it has ended too.
  const HandlePropio proceso = procesoDe(s.get(), def.nombre);
  const auto detenido = [&] { return esperarFin(proceso.get(), def.nombre); };
  // A service still starting takes no stop yet (Windows answers 1061, Wine 1052): the stop
  // is sent again once it runs, within the same bound.
  for (;;) {
    SERVICE_STATUS estado{};
    if (ControlService(s.get(), SERVICE_CONTROL_STOP, &estado)) break;
    const DWORD codigo = GetLastError();
    if (codigo == ERROR_SERVICE_NOT_ACTIVE) return detenido();
    if (codigo != ERROR_SERVICE_CANNOT_ACCEPT_CTRL && codigo != ERROR_INVALID_SERVICE_CONTROL) {
      return ErrorWin32(base::Sprintf("ControlService(%s, SERVICE_CONTROL_STOP)", def.nombre), codigo);
    }
    auto [actual, errConsulta] = consultar(s.get(), def.nombre);
    if (errConsulta) return errConsulta;
    if (actual == SERVICE_STOPPED) return detenido();
    if (actual == SERVICE_STOP_PENDING) break;  // stopping already: the wait below sees it through
    if (GetTickCount64() >= hasta) {
      return ErrorWin32(base::Sprintf("ControlService(%s, SERVICE_CONTROL_STOP)", def.nombre), codigo);
    }
    Sleep(200);
  }
  for (;;) {
    auto [actual, errConsulta] = consultar(s.get(), def.nombre);
    if (errConsulta) return errConsulta;
    if (actual == SERVICE_STOPPED) return detenido();
    if (GetTickCount64() >= hasta) {
      return base::Errorf("el servicio %s no se detuvo en %d s", def.nombre,
                          std::chrono::duration_cast<std::chrono::seconds>(espera).count());
    }
    Sleep(200);
  }
}

base::Error AdministradorServiciosWindows::Correr(const DefinicionServicio& def, ProgramaServicio& programa) {
  Corrida c;
  c.nombre = Ancho(def.nombre);
  c.programa = &programa;
  c.parar = HandlePropio(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!c.parar) return ErrorUltimo("CreateEventW");
  corrida = &c;
  SERVICE_TABLE_ENTRYW tabla[] = {{c.nombre.data(), principal}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(tabla)) {
    corrida = nullptr;
    return c.error;
  }
  if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    corrida = nullptr;
    return ErrorUltimo("StartServiceCtrlDispatcherW");
  }
  // Not started by the service manager: from a console, until Ctrl+C.
  if (base::Error err = programa.Iniciar()) {
    corrida = nullptr;
    return err;
  }
  if (!SetConsoleCtrlHandler(consola, TRUE)) {
    base::Error err = ErrorUltimo("SetConsoleCtrlHandler");
    (void)programa.Detener();
    corrida = nullptr;
    return err;
  }
  WaitForSingleObject(c.parar.get(), INFINITE);
  SetConsoleCtrlHandler(consola, FALSE);
  base::Error err = programa.Detener();
  corrida = nullptr;
  return err;
}

}  // namespace plataforma::windows
