#pragma once

#include <cstdint>

namespace plataforma {

// A source of random numbers (for start-up jitter); tests make it predictable.
class Aleatorio {
 public:
  virtual ~Aleatorio() = default;
  // A number in [desde, hasta].
  virtual std::int64_t Entre(std::int64_t desde, std::int64_t hasta) = 0;
};

}  // namespace plataforma
