#include "plataforma/windows/archivos_windows.h"

// After win32.h, which brings <windows.h>.
#include "plataforma/windows/win32.h"
//
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/formato.h"
#include "base/ruta.h"

namespace plataforma::windows {
namespace {

// A security descriptor that ConvertStringSecurityDescriptorToSecurityDescriptor allocated.
struct LiberarLocal {
  void operator()(void* p) const { LocalFree(p); }
};

base::Error EnRuta(std::string_view llamada, const std::filesystem::path& ruta, DWORD codigo) {
  return base::Errorf("%s: %w", base::Utf8DeRuta(ruta), ErrorWin32(llamada, codigo));
}

}  // namespace

base::Error ArchivosWindows::ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Ancho(sddl).c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    return ErrorUltimo("ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  const std::unique_ptr<void, LiberarLocal> dueno(sd);
  BOOL presente = FALSE;
  BOOL porDefecto = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &presente, &dacl, &porDefecto)) return ErrorUltimo("GetSecurityDescriptorDacl");
  if (!presente || dacl == nullptr) return ErrorWin32("GetSecurityDescriptorDacl", ERROR_OBJECT_NOT_FOUND);
  std::wstring ruta = dir.wstring();
  const DWORD r = SetNamedSecurityInfoW(ruta.data(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr);
  if (r != ERROR_SUCCESS) return ErrorWin32("SetNamedSecurityInfo", r);
  return {};
}

base::Error ArchivosWindows::EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) {
  std::filesystem::path temporal = destino;
  temporal += L".tmp";
  {
    const HandlePropio f = DeArchivo(
        CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return EnRuta("CreateFile", temporal, GetLastError());
    while (!datos.empty()) {
      const DWORD pedir =
          static_cast<DWORD>(std::min<std::size_t>(datos.size(), std::numeric_limits<DWORD>::max() / 2));
      DWORD escritos = 0;
      if (!WriteFile(f.get(), datos.data(), pedir, &escritos, nullptr)) {
        return EnRuta("WriteFile", temporal, GetLastError());
      }
      datos.remove_prefix(escritos);
    }
    // The new contents are on the disk before they replace the old ones.
    if (!FlushFileBuffers(f.get())) return EnRuta("FlushFileBuffers", temporal, GetLastError());
  }
  if (!MoveFileExW(temporal.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return EnRuta("MoveFileEx", temporal, GetLastError());
  }
  return {};
}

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

}  // namespace plataforma::windows
