/*
 * Draws 64 bits from the system generator in one call, and returns BitsDeReserva's value instead
 * when that call fails.
 */
#include "plataforma/windows/aleatorio_windows.h"

#include "plataforma/windows/win32.h"

namespace plataforma::windows {

std::uint64_t AleatorioWindows::Bits() {
  std::uint64_t v = 0;
  const NTSTATUS estado =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&v), sizeof v, BCRYPT_USE_SYSTEM_PREFERRED_RNG);  // NOLINT
  return BCRYPT_SUCCESS(estado) ? v : BitsDeReserva();
}

}  // namespace plataforma::windows
