// A child for the process runner's tests, driven by its arguments:
//   eco SALIDA ERRORES CODIGO  writes SALIDA to standard output and ERRORES to standard error,
//                              then exits with CODIGO
//   mucho BYTES                writes BYTES bytes to standard output, then as many to standard error
//   espera MS                  sleeps MS milliseconds
//   nieto                      starts "espera 60000" with its own standard handles inherited,
//                              writes the new process's id on standard output and exits at once
//   arbol [ARCHIVO]            the same with "espera 600000", then sleeps ten minutes itself;
//                              given ARCHIVO, first writes "<own id> <grandchild's id>" there
//                              (whole: a reader never finds half of it)
//   dir                        writes its working directory
//   linea                      writes its command line exactly as it received it
#include <cstdlib>
#include <string>
#include <vector>

#include "comun.h"

namespace {

using programas::Escribir;

// Writes the text to a file of its own, then gives it the name.
bool escribirArchivo(const std::wstring& ruta, const std::string& texto) {
  const std::wstring temporal = ruta + L".tmp";
  const HANDLE h = CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool escrito = WriteFile(h, texto.data(), static_cast<DWORD>(texto.size()), &n, nullptr) != FALSE;
  CloseHandle(h);
  return escrito && MoveFileExW(temporal.c_str(), ruta.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

int nieto(bool quedarse, const wchar_t* archivo = nullptr) {
  const DWORD pid = programas::LanzarCopia(quedarse ? L"espera 600000" : L"espera 60000", true);
  if (pid == 0) return 3;
  if (!Escribir(STD_OUTPUT_HANDLE, std::to_string(pid) + "\n")) return 4;
  if (archivo != nullptr &&
      !escribirArchivo(archivo, std::to_string(GetCurrentProcessId()) + " " + std::to_string(pid)))
    return 5;
  if (quedarse) Sleep(600000);
  return 0;
}

std::string estrecho(const wchar_t* w) { return programas::Utf8(w); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring modo = argc > 1 ? argv[1] : L"";
  if (modo == L"eco" && argc == 5) {
    if (!Escribir(STD_OUTPUT_HANDLE, estrecho(argv[2])) || !Escribir(STD_ERROR_HANDLE, estrecho(argv[3]))) return 4;
    return static_cast<int>(std::wcstoul(argv[4], nullptr, 10));  // codes above INT_MAX too
  }
  if (modo == L"mucho" && argc == 3) {
    const std::string bloque(static_cast<size_t>(_wtoi(argv[2])), 'x');
    return Escribir(STD_OUTPUT_HANDLE, bloque) && Escribir(STD_ERROR_HANDLE, bloque) ? 0 : 4;
  }
  if (modo == L"espera" && argc == 3) {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (modo == L"nieto" && argc == 2) return nieto(false);
  if (modo == L"arbol" && argc <= 3) return nieto(true, argc == 3 ? argv[2] : nullptr);
  if (modo == L"dir" && argc == 2) {
    std::vector<wchar_t> dir(32768);
    if (GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()) == 0) return 3;
    return Escribir(STD_OUTPUT_HANDLE, estrecho(dir.data())) ? 0 : 4;
  }
  if (modo == L"linea") return Escribir(STD_OUTPUT_HANDLE, estrecho(GetCommandLineW())) ? 0 : 4;
  return 2;
}
