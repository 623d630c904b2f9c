#pragma once

#include <cstdint>

#include "plataforma/aleatorio.h"

namespace fakes {

// Always the same bits: a link's first wait (5 to 29 s) is then 5 + 32 mod 25 = 12 s. Below
// 2^64 mod n a draw would be dropped as biased and drawn again for ever: 32 is above it for
// every range up to 32 values.
class AleatorioFijo final : public plataforma::Aleatorio {
 public:
  std::uint64_t Bits() override { return 32; }
};

}  // namespace fakes
