#include "plataforma/windows/cerrojos_windows.h"

// After win32.h, which brings <windows.h>.
#include "plataforma/windows/win32.h"
//
#include <aclapi.h>
#include <sddl.h>

#include <limits>

#include "base/formato.h"

namespace plataforma::windows {
namespace {

class CerrojoTomadoWindows final : public CerrojoTomado {
 public:
  explicit CerrojoTomadoWindows(HandlePropio mutex) : mutex_(std::move(mutex)) {}
  ~CerrojoTomadoWindows() override { ReleaseMutex(mutex_.get()); }
  CerrojoTomadoWindows(const CerrojoTomadoWindows&) = delete;
  CerrojoTomadoWindows& operator=(const CerrojoTomadoWindows&) = delete;

 private:
  HandlePropio mutex_;
};

// A lock made by someone else than Local System or the Administrators is refused: anyone may
// make a mutex in Global\, and one made first by a standard user would be that user's to hold
// forever or to open. Its owner tells who made it: nobody else can give an object those owners.
base::Error exigirDuenoAdministrador(HANDLE mutex, const std::string& nombre) {
  PSID dueno = nullptr;
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  if (const DWORD r = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &dueno, nullptr, nullptr,
                                      nullptr, sd.put());
      r != ERROR_SUCCESS) {
    return ErrorWin32(base::Sprintf("GetSecurityInfo(%q)", nombre), r);
  }
  if (dueno != nullptr &&
      (IsWellKnownSid(dueno, WinLocalSystemSid) || IsWellKnownSid(dueno, WinBuiltinAdministratorsSid)))
    return {};
  std::string quien = "nadie";
  if (LocalPropio<wchar_t*> texto; dueno != nullptr && ConvertSidToStringSidW(dueno, texto.put()))
    quien = Estrecho(texto.get());
  return base::Errorf(
      "GetSecurityInfo(%q): el cerrojo ya existía y es de %s, no de Local System ni de los Administradores: no se usa",
      nombre, quien);
}

}  // namespace

base::Resultado<std::unique_ptr<CerrojoTomado>> CerrojosWindows::Tomar(std::string_view nombre,
                                                                       std::chrono::milliseconds espera) {
  const std::string global = "Global\\" + std::string(nombre);
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  if (base::Error e = DescriptorDeSddl(kSddlCerrojo, sd)) return {{}, e};
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  // Opens the lock when it exists already; its rules are then its creator's, who must be an
  // administrator.
  HandlePropio mutex(CreateMutexW(&sa, FALSE, Ancho(global).c_str()));
  if (!mutex) return {{}, ErrorUltimo(base::Sprintf("CreateMutex(%q)", global))};
  if (base::Error e = exigirDuenoAdministrador(mutex.get(), global)) return {{}, e};
  const auto ms = static_cast<DWORD>(
      std::min<std::chrono::milliseconds::rep>(espera.count(), std::numeric_limits<DWORD>::max() - 1));
  switch (WaitForSingleObject(mutex.get(), ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting go: what it guarded is whole (files
                          // are replaced in one rename), so the lock is simply free
      return {std::make_unique<CerrojoTomadoWindows>(std::move(mutex)), {}};
    case WAIT_TIMEOUT: return {{}, base::Errorf("%s: %w", global, ErrCerrojoOcupado)};
    default: return {{}, ErrorUltimo(base::Sprintf("WaitForSingleObject(%q)", global))};
  }
}

}  // namespace plataforma::windows
