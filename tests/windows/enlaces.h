// Links as someone else would plant them, for the tests of the Windows layer. On Windows they
// are junctions. Wine has none (FSCTL_SET_REPARSE_POINT answers ERROR_NOT_SUPPORTED, and so
// does "mklink /j"), but it shows a Unix symbolic link to a directory as a reparse point, so
// under Wine the link is made on the Linux side with /bin/ln. Wine cannot delete such a link
// either (RemoveDirectory finds the target's contents), so the tests clear up with /bin/rm.
#pragma once

// After win32.h, which brings <windows.h>.
#include "plataforma/windows/win32.h"
//
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/formato.h"
#include "base/ruta.h"
#include "plataforma/windows/archivos_windows.h"

namespace pruebas {

inline bool EsWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The Linux path of a Windows path, under Wine.
inline std::string RutaUnix(const std::filesystem::path& ruta) {
  using Convertir = char* (*)(const wchar_t*);
  const auto convertir = reinterpret_cast<Convertir>(  // NOLINT: the export's documented type
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (convertir == nullptr) return {};
  char* unix = convertir(std::filesystem::absolute(ruta).c_str());
  if (unix == nullptr) return {};
  std::string s(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return s;
}

// Runs a program of the Linux side and waits for it, through Wine's own export for that.
inline base::Error Linux(std::vector<std::string> argumentos) {
  using Lanzar = LONG (*)(char* const argv[], int esperar);
  const auto lanzar = reinterpret_cast<Lanzar>(  // NOLINT: the export's documented type
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp"));
  if (lanzar == nullptr) return base::NewError("__wine_unix_spawnvp: no es Wine");
  std::vector<char*> argv;
  for (std::string& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  const LONG r = lanzar(argv.data(), 1);
  if (r != 0) return base::Errorf("%s: terminó con %d", argumentos[0], r);
  return {};
}

// A junction at enlace to the directory destino.
inline base::Error PlantarEnlace(const std::filesystem::path& enlace, const std::filesystem::path& destino) {
  using namespace plataforma::windows;  // NOLINT(google-build-using-namespace): Win32 helpers
  if (!CreateDirectoryW(enlace.c_str(), nullptr)) return ErrorUltimo("CreateDirectory");
  DWORD codigo = ERROR_SUCCESS;
  {
    const HandlePropio h = DeArchivo(CreateFileW(enlace.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return ErrorUltimo("CreateFile");
    // REPARSE_DATA_BUFFER of a mount point: the target as an NT path, then as it is shown.
    const std::wstring sustituto = L"\\??\\" + std::filesystem::absolute(destino).wstring();
    const std::wstring mostrado = std::filesystem::absolute(destino).wstring();
    std::vector<wchar_t> nombres(sustituto.size() + 1 + mostrado.size() + 1, L'\0');
    std::memcpy(nombres.data(), sustituto.data(), sustituto.size() * sizeof(wchar_t));
    std::memcpy(nombres.data() + sustituto.size() + 1, mostrado.data(), mostrado.size() * sizeof(wchar_t));
    const auto bytesNombres = static_cast<WORD>(nombres.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(8 + 8 + bytesNombres, 0);
    const DWORD etiqueta = IO_REPARSE_TAG_MOUNT_POINT;
    const auto largoDatos = static_cast<WORD>(8 + bytesNombres);
    const WORD campos[4] = {0, static_cast<WORD>(sustituto.size() * sizeof(wchar_t)),
                            static_cast<WORD>((sustituto.size() + 1) * sizeof(wchar_t)),
                            static_cast<WORD>(mostrado.size() * sizeof(wchar_t))};
    std::memcpy(buffer.data(), &etiqueta, 4);
    std::memcpy(buffer.data() + 4, &largoDatos, 2);
    std::memcpy(buffer.data() + 8, campos, 8);
    std::memcpy(buffer.data() + 16, nombres.data(), bytesNombres);
    DWORD devueltos = 0;
    if (DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                        &devueltos, nullptr)) {
      return {};
    }
    codigo = GetLastError();
  }
  RemoveDirectoryW(enlace.c_str());
  if (!EsWine()) return ErrorWin32("FSCTL_SET_REPARSE_POINT", codigo);
  const std::string unixDestino = RutaUnix(destino);
  const std::string unixEnlace = RutaUnix(enlace);
  if (unixDestino.empty() || unixEnlace.empty()) return base::NewError("wine_get_unix_file_name: sin ruta");
  return Linux({"/bin/ln", "-s", unixDestino, unixEnlace});
}

// Removes a tree with whatever links it holds, never what they point to.
inline base::Error Limpiar(const std::filesystem::path& ruta) {
  if (EsWine()) {
    const std::string unix = RutaUnix(ruta);
    if (unix.empty()) return base::NewError("wine_get_unix_file_name: sin ruta");
    return Linux({"/bin/rm", "-rf", unix});
  }
  plataforma::windows::ArchivosWindows archivos;
  return plataforma::BorrarArbol(archivos, ruta);
}

}  // namespace pruebas
