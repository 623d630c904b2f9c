/*
 * Defines the digest type, its hexadecimal form and the interfaces that compute it in pieces:
 * Sha256::Nuevo starts a computation, Agregar takes the data in order and Terminar returns the 32
 * bytes.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plataforma {

using ResumenSha256 = std::array<std::uint8_t, 32>;

// 64 lower-case hexadecimal digits, as digests are written and compared.
inline std::string HexSha256(const ResumenSha256& r) {
  constexpr std::string_view kDigitos = "0123456789abcdef";
  std::string s;
  s.reserve(64);
  for (const std::uint8_t b : r) {
    // High nibble first: 0xa7 gives 'a' and then '7'.
    s += kDigitos[b >> 4];
    s += kDigitos[b & 0xf];
  }
  return s;
}

// An incremental SHA-256 computation.
class CalculoSha256 {
 public:
  virtual ~CalculoSha256() = default;
  virtual base::Error Agregar(std::string_view datos) = 0;
  virtual base::Resultado<ResumenSha256> Terminar() = 0;
};

class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual base::Resultado<std::unique_ptr<CalculoSha256>> Nuevo() = 0;
};

}  // namespace plataforma
