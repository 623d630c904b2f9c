// What happens when a delay-loaded DLL (cmake/CargaDiferida.cmake) cannot be loaded from System32,
// or lacks a function. mingw-w64's helper would raise an exception that nothing catches, and the
// process would crash with code 0xC06D007E; instead the agent says what is missing and ends with
// code 1. The helper may be running on any thread, holding anything: nothing here allocates, and
// the process is ended at once rather than through ExitProcess, whose exit handlers could wait on
// a lock another thread holds.
#include "plataforma/windows/win32.h"
//
#include <delayimp.h>

#include <cstdio>

namespace {

FARPROC WINAPI faltaDllDiferida(unsigned aviso, PDelayLoadInfo info) {
  char texto[512];
  int n = 0;
  if (aviso == dliFailLoadLib) {
    n = std::snprintf(texto, sizeof texto,
                      "corvialtex-agent: no se pudo cargar %s desde la carpeta del sistema (código %lu); "
                      "la instalación de Windows está incompleta o dañada\r\n",
                      info->szDll, info->dwLastError);
  } else if (info->dlp.fImportByName) {
    n = std::snprintf(texto, sizeof texto, "corvialtex-agent: %s no tiene la función %s (código %lu)\r\n", info->szDll,
                      info->dlp.szProcName, info->dwLastError);
  } else {
    n = std::snprintf(texto, sizeof texto, "corvialtex-agent: %s no tiene la función número %lu (código %lu)\r\n",
                      info->szDll, info->dlp.dwOrdinal, info->dwLastError);
  }
  if (n > 0) {
    const int largo = n < static_cast<int>(sizeof texto) ? n : static_cast<int>(sizeof texto) - 1;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD modo = 0;
    DWORD escritos = 0;
    wchar_t ancho[512];
    // A console shows UTF-16 whatever its code page; a pipe or a file gets UTF-8, as elsewhere.
    const int anchos = GetConsoleMode(error, &modo) ? MultiByteToWideChar(CP_UTF8, 0, texto, largo, ancho, 512) : 0;
    if (anchos > 0) {
      (void)WriteConsoleW(error, ancho, static_cast<DWORD>(anchos), &escritos, nullptr);
    } else {
      (void)WriteFile(error, texto, static_cast<DWORD>(largo), &escritos, nullptr);
    }
  }
  TerminateProcess(GetCurrentProcess(), 1);
  return nullptr;
}

}  // namespace

// mingw-w64's helper calls this on a failure; its own definition (none) is left out of the link.
extern "C" {
PfnDliHook __pfnDliFailureHook2 = faltaDllDiferida;  // NOLINT(readability-identifier-naming)
}
