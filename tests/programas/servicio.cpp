// A service for the tests of the service operations: it reports running once started and
// stopped once told to stop, and does nothing else.
//   corvialtex-servicio-prueba.exe [MS]   MS: how long the stop takes (0 unless told)
#include <windows.h>

#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE estadoServicio = nullptr;
HANDLE parar = nullptr;
DWORD demoraParada = 0;

void informar(DWORD estado, DWORD espera = 0) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = estado;
  s.dwControlsAccepted = estado == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  s.dwWaitHint = espera;
  SetServiceStatus(estadoServicio, &s);
}

DWORD WINAPI control(DWORD codigo, DWORD, void*, void*) {
  if (codigo == SERVICE_CONTROL_STOP) {
    informar(SERVICE_STOP_PENDING, demoraParada + 1000);
    SetEvent(parar);
  }
  return NO_ERROR;
}

void WINAPI principal(DWORD, wchar_t**) {
  estadoServicio = RegisterServiceCtrlHandlerExW(L"", control, nullptr);
  if (estadoServicio == nullptr) return;
  informar(SERVICE_RUNNING);
  WaitForSingleObject(parar, INFINITE);
  Sleep(demoraParada);
  informar(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) demoraParada = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  parar = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wchar_t nombre[] = L"";
  SERVICE_TABLE_ENTRYW tabla[] = {{nombre, principal}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(tabla) ? 0 : 1;
}
