#pragma once

#include "plataforma/aleatorio.h"

namespace plataforma::windows {

// The system's preferred generator (BCryptGenRandom).
class AleatorioWindows final : public Aleatorio {
 public:
  std::uint64_t Bits() override;
};

}  // namespace plataforma::windows
