// A source of random numbers: the start-up jitter of the links, so that many PCs started at
// the same moment do not report together. Implementations give random bits from the system;
// the mapping onto a range is shared and unbiased.
#pragma once

#include <cstdint>

namespace plataforma {

class Aleatorio {
 public:
  virtual ~Aleatorio() = default;
  // 64 random bits. Never fails: a system without a source falls back to something that
  // still differs from PC to PC.
  virtual std::uint64_t Bits() = 0;
  // A number in [desde, hasta], each equally likely; desde when hasta is below it.
  std::int64_t Entre(std::int64_t desde, std::int64_t hasta);
};

// Bits for when the system source fails: the monotonic and calendar clocks, mixed.
std::uint64_t BitsDeReserva();

}  // namespace plataforma
