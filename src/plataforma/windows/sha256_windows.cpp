/*
 * Computes SHA-256 through the BCrypt API. Nuevo opens the provider, creates a hash on it and
 * hands both to a CalculoBCrypt. Agregar then takes the data in as many pieces as the caller
 * likes, and Terminar gives the digest once; after that the hash is gone and both methods answer
 * with an error.
 */
#include "plataforma/windows/sha256_windows.h"

#include <algorithm>

#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

class CalculoBCrypt final : public CalculoSha256 {
 public:
  CalculoBCrypt(AlgoritmoBCryptPropio algoritmo, HashBCryptPropio hash)
      : algoritmo_(std::move(algoritmo)), hash_(std::move(hash)) {}

  base::Error Agregar(std::string_view datos) override {
    if (!hash_) return base::NewError("sha256: el cálculo ya terminó");
    // BCryptHashData takes a 32-bit length.
    constexpr std::size_t kTramo = std::size_t{1} << 30;
    // Empty input makes no call; 2.5 GiB goes in as 1, 1 and 0.5 GiB. If a later chunk fails, the
    // earlier ones are already in the hash, so the same data cannot be added again.
    while (!datos.empty()) {
      const std::size_t n = std::min(datos.size(), kTramo);
      auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(datos.data()));  // NOLINT: the API only reads them
      if (const NTSTATUS e = BCryptHashData(hash_.get(), bytes, static_cast<ULONG>(n), 0); !BCRYPT_SUCCESS(e)) {
        return ErrorNtstatus("BCryptHashData", e);
      }
      datos.remove_prefix(n);
    }
    return {};
  }
  base::Resultado<ResumenSha256> Terminar() override {
    if (!hash_) return {{}, base::NewError("sha256: el cálculo ya terminó")};
    ResumenSha256 r{};
    const NTSTATUS e = BCryptFinishHash(hash_.get(), r.data(), static_cast<ULONG>(r.size()), 0);
    // Released before the status is checked, so a failed finish ends the calculation too.
    hash_.Reset();
    if (!BCRYPT_SUCCESS(e)) return {{}, ErrorNtstatus("BCryptFinishHash", e)};
    return {r, {}};
  }

 private:
  // Members are destroyed in reverse order, so hash_ must stay declared after this one.
  AlgoritmoBCryptPropio algoritmo_;  // outlives the hash made from it
  HashBCryptPropio hash_;
};

}  // namespace

base::Resultado<std::unique_ptr<CalculoSha256>> Sha256Windows::Nuevo() {
  AlgoritmoBCryptPropio algoritmo;
  if (const NTSTATUS e = BCryptOpenAlgorithmProvider(algoritmo.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
      !BCRYPT_SUCCESS(e)) {
    return {nullptr, ErrorNtstatus("BCryptOpenAlgorithmProvider(SHA256)", e)};
  }
  HashBCryptPropio hash;
  // The system allocates the hash object itself when no buffer is given.
  if (const NTSTATUS e = BCryptCreateHash(algoritmo.get(), hash.put(), nullptr, 0, nullptr, 0, 0); !BCRYPT_SUCCESS(e)) {
    return {nullptr, ErrorNtstatus("BCryptCreateHash(SHA256)", e)};
  }
  return {std::make_unique<CalculoBCrypt>(std::move(algoritmo), std::move(hash)), {}};
}

}  // namespace plataforma::windows
