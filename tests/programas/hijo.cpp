// A child for the process runner's tests, driven by its arguments:
//   eco SALIDA ERRORES CODIGO  writes SALIDA to standard output and ERRORES to standard error,
//                              then exits with CODIGO
//   mucho BYTES                writes BYTES bytes to standard output, then as many to standard error
//   espera MS                  sleeps MS milliseconds
//   nieto                      starts "espera 60000" with its own standard handles inherited,
//                              writes the new process's id on standard output and exits at once
//   arbol                      the same with "espera 600000", then sleeps ten minutes itself
//   dir                        writes its working directory
//   linea                      writes its command line exactly as it received it
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool escribir(DWORD flujo, const std::string& texto) {
  DWORD n = 0;
  return texto.empty() ||
         WriteFile(GetStdHandle(flujo), texto.data(), static_cast<DWORD>(texto.size()), &n, nullptr) != FALSE;
}

int nieto(bool quedarse) {
  std::vector<wchar_t> ruta(32768);
  if (GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size())) == 0) return 3;
  const wchar_t* yo = ruta.data();
  std::wstring linea = L"\"" + std::wstring(yo) + (quedarse ? L"\" espera 600000" : L"\" espera 60000");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(yo, linea.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) return 3;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (!escribir(STD_OUTPUT_HANDLE, std::to_string(pi.dwProcessId) + "\n")) return 4;
  if (quedarse) Sleep(600000);
  return 0;
}

std::string estrecho(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring modo = argc > 1 ? argv[1] : L"";
  if (modo == L"eco" && argc == 5) {
    if (!escribir(STD_OUTPUT_HANDLE, estrecho(argv[2])) || !escribir(STD_ERROR_HANDLE, estrecho(argv[3]))) return 4;
    return static_cast<int>(std::wcstoul(argv[4], nullptr, 10));  // codes above INT_MAX too
  }
  if (modo == L"mucho" && argc == 3) {
    const std::string bloque(static_cast<size_t>(_wtoi(argv[2])), 'x');
    return escribir(STD_OUTPUT_HANDLE, bloque) && escribir(STD_ERROR_HANDLE, bloque) ? 0 : 4;
  }
  if (modo == L"espera" && argc == 3) {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (modo == L"nieto" && argc == 2) return nieto(false);
  if (modo == L"arbol" && argc == 2) return nieto(true);
  if (modo == L"dir" && argc == 2) {
    std::vector<wchar_t> dir(32768);
    if (GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()) == 0) return 3;
    return escribir(STD_OUTPUT_HANDLE, estrecho(dir.data())) ? 0 : 4;
  }
  if (modo == L"linea") return escribir(STD_OUTPUT_HANDLE, estrecho(GetCommandLineW())) ? 0 : 4;
  return 2;
}
