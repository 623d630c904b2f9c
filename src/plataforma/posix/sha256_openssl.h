#pragma once

#include "plataforma/sha256.h"

namespace plataforma::posix {

// OpenSSL's libcrypto (EVP).
class Sha256OpenSsl final : public Sha256 {
 public:
  base::Resultado<std::unique_ptr<CalculoSha256>> Nuevo() override;
};

}  // namespace plataforma::posix
