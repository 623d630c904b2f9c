#include "plataforma/windows/cerrojos_windows.h"

#include <limits>

#include "base/formato.h"
#include "plataforma/windows/win32.h"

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

}  // namespace

base::Resultado<std::unique_ptr<CerrojoTomado>> CerrojosWindows::Tomar(std::string_view nombre,
                                                                       std::chrono::milliseconds espera) {
  const std::string global = "Global\\" + std::string(nombre);
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  if (base::Error e = DescriptorDeSddl(kSddlCerrojo, sd)) return {{}, e};
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  // Opens the lock when it exists already; its rules are then its creator's.
  HandlePropio mutex(CreateMutexW(&sa, FALSE, Ancho(global).c_str()));
  if (!mutex) return {{}, ErrorUltimo(base::Sprintf("CreateMutex(%q)", global))};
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
