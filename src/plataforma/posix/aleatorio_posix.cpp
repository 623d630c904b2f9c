/*
 * Draws 64 bits from getrandom, using BitsDeReserva when fewer than eight bytes come back.
 */
#include "plataforma/posix/aleatorio_posix.h"

#include <sys/random.h>

namespace plataforma::posix {

std::uint64_t AleatorioPosix::Bits() {
  std::uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) return BitsDeReserva();
  return v;
}

}  // namespace plataforma::posix
