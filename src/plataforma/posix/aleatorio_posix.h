#pragma once

#include "plataforma/aleatorio.h"

namespace plataforma::posix {

// The kernel's source (getrandom).
class AleatorioPosix final : public Aleatorio {
 public:
  std::uint64_t Bits() override;
};

}  // namespace plataforma::posix
