#include "plataforma/aleatorio.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace plataforma {

std::int64_t Aleatorio::Entre(std::int64_t desde, std::int64_t hasta) {
  if (hasta <= desde) return desde;
  constexpr std::uint64_t kTodo = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t ancho = static_cast<std::uint64_t>(hasta) - static_cast<std::uint64_t>(desde);
  if (ancho == kTodo) return static_cast<std::int64_t>(Bits());
  const std::uint64_t n = ancho + 1;
  // 2^64 mod n values would make the lowest results likelier than the rest: draw again.
  const std::uint64_t sobrantes = (0 - n) % n;
  std::uint64_t x = Bits();
  while (x < sobrantes) x = Bits();
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(desde) + x % n);
}

std::uint64_t BitsDeReserva() {
  static std::atomic<std::uint64_t> serie{0};
  std::uint64_t z = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                    (serie.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  // splitmix64's finaliser: every input bit reaches every output bit.
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

}  // namespace plataforma
