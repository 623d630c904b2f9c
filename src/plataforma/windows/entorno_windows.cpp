#include "plataforma/windows/entorno_windows.h"

#include "plataforma/windows/win32.h"

namespace plataforma::windows {

std::string EntornoWindows::Variable(std::string_view nombre) {
  const std::wstring n = Ancho(nombre);
  std::wstring valor(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD r = GetEnvironmentVariableW(n.c_str(), valor.data(), static_cast<DWORD>(valor.size()));
    if (r == 0) return {};
    if (r < valor.size()) {
      valor.resize(r);
      return Estrecho(valor);
    }
    valor.resize(r);
  }
}

base::Resultado<std::filesystem::path> EntornoWindows::RutaEjecutable() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD r = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (r == 0) return {{}, ErrorUltimo("GetModuleFileName")};
    if (r < ruta.size()) {
      ruta.resize(r);
      return {std::filesystem::path(ruta), {}};
    }
    ruta.resize(ruta.size() * 2);
  }
}

base::Resultado<std::filesystem::path> EntornoWindows::DirSistema() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    const UINT r = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (r == 0) return {{}, ErrorUltimo("GetSystemDirectoryW")};
    if (r < dir.size()) {
      dir.resize(r);
      return {std::filesystem::path(dir), {}};
    }
    dir.resize(r);
  }
}

}  // namespace plataforma::windows
