/*
 * Computes SHA-256 digests piece by piece through OpenSSL's EVP interface. Nuevo allocates and
 * initialises a context and hands it to a new CalculoOpenSsl, which owns it and frees it on
 * destruction. Agregar feeds it data in as many pieces as the caller likes, and Terminar yields
 * the digest once; after that, both return an error.
 */
#include "plataforma/posix/sha256_openssl.h"

#include <openssl/evp.h>

namespace plataforma::posix {
namespace {

struct LiberarContexto {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

class CalculoOpenSsl final : public CalculoSha256 {
 public:
  explicit CalculoOpenSsl(std::unique_ptr<EVP_MD_CTX, LiberarContexto> ctx) : ctx_(std::move(ctx)) {}

  base::Error Agregar(std::string_view datos) override {
    if (terminado_) return base::NewError("sha256: el cálculo ya terminó");
    if (EVP_DigestUpdate(ctx_.get(), datos.data(), datos.size()) != 1) return base::NewError("EVP_DigestUpdate falló");
    return {};
  }
  base::Resultado<ResumenSha256> Terminar() override {
    if (terminado_) return {{}, base::NewError("sha256: el cálculo ya terminó")};
    // Set before finalising, so a Terminar that fails also ends the computation: the context takes
    // no more data until it is initialised again.
    terminado_ = true;
    ResumenSha256 r{};
    unsigned int largo = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), r.data(), &largo) != 1 || largo != r.size()) {
      return {{}, base::NewError("EVP_DigestFinal_ex falló")};
    }
    return {r, {}};
  }

 private:
  std::unique_ptr<EVP_MD_CTX, LiberarContexto> ctx_;
  bool terminado_ = false;
};

}  // namespace

base::Resultado<std::unique_ptr<CalculoSha256>> Sha256OpenSsl::Nuevo() {
  std::unique_ptr<EVP_MD_CTX, LiberarContexto> ctx(EVP_MD_CTX_new());
  if (!ctx) return {nullptr, base::NewError("EVP_MD_CTX_new falló")};
  if (EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return {nullptr, base::NewError("EVP_DigestInit_ex falló")};
  return {std::make_unique<CalculoOpenSsl>(std::move(ctx)), {}};
}

}  // namespace plataforma::posix
