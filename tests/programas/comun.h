// What the stand-in programs share: their own path, UTF-8, a copy of themselves started with
// other arguments, and the skeleton of a service that runs until told to stop.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace programas {

inline std::wstring RutaPropia() {
  std::vector<wchar_t> ruta(32768);
  const DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
  return std::wstring(ruta.data(), n);
}

inline std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

inline bool Escribir(DWORD flujo, const std::string& texto) {
  DWORD n = 0;
  return texto.empty() ||
         WriteFile(GetStdHandle(flujo), texto.data(), static_cast<DWORD>(texto.size()), &n, nullptr) != FALSE;
}

// This program again with these arguments. conSalida: it inherits this process's standard
// handles (and keeps them open while it lives); otherwise it runs detached. Its process id,
// or 0 when it could not start.
inline DWORD LanzarCopia(const std::wstring& argumentos, bool conSalida) {
  const std::wstring yo = RutaPropia();
  std::wstring linea = L"\"" + yo + L"\" " + argumentos;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (conSalida) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(yo.c_str(), linea.data(), nullptr, nullptr, conSalida ? TRUE : FALSE,
                      conSalida ? CREATE_NO_WINDOW : DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    return 0;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// A service of its own process that reports running once started, and stopped once told to
// stop and demoraParada() milliseconds have passed. Returns when the service has ended.
namespace detalle {
inline SERVICE_STATUS_HANDLE estado = nullptr;
inline HANDLE parar = nullptr;
inline DWORD (*demoraParada)() = nullptr;

inline void Informar(DWORD s, DWORD espera = 0) {
  SERVICE_STATUS st{};
  st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  st.dwCurrentState = s;
  st.dwControlsAccepted = s == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  st.dwWaitHint = espera;
  SetServiceStatus(estado, &st);
}

inline DWORD WINAPI Control(DWORD codigo, DWORD, void*, void*) {
  if (codigo == SERVICE_CONTROL_STOP) {
    Informar(SERVICE_STOP_PENDING, 1000);
    SetEvent(parar);
  }
  return NO_ERROR;
}

inline void WINAPI Principal(DWORD, wchar_t**) {
  estado = RegisterServiceCtrlHandlerExW(L"", Control, nullptr);
  if (estado == nullptr) return;
  Informar(SERVICE_RUNNING);
  WaitForSingleObject(parar, INFINITE);
  Sleep(demoraParada());
  Informar(SERVICE_STOPPED);
}
}  // namespace detalle

inline int CorrerServicio(DWORD (*demoraParada)()) {
  detalle::parar = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  detalle::demoraParada = demoraParada;
  wchar_t nombre[] = L"";
  SERVICE_TABLE_ENTRYW tabla[] = {{nombre, detalle::Principal}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(tabla) ? 0 : 1;
}

}  // namespace programas
