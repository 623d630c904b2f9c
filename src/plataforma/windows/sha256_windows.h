#pragma once

#include "plataforma/sha256.h"

namespace plataforma::windows {

// BCrypt's SHA-256 provider.
class Sha256Windows final : public Sha256 {
 public:
  base::Resultado<std::unique_ptr<CalculoSha256>> Nuevo() override;
};

}  // namespace plataforma::windows
