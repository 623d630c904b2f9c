// What every SHA-256 implementation must do: the published test vectors, the same digest
// however the data is cut, and a finished computation that takes nothing more. Each test
// binary instantiates the suite with its implementation.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "plataforma/sha256.h"

namespace contratos {

using FabricaSha256 = std::function<std::unique_ptr<plataforma::Sha256>()>;

class ContratoSha256 : public testing::TestWithParam<FabricaSha256> {
 protected:
  // The digest of the data, given in pieces of at most `tramo` bytes.
  std::string Resumen(const std::string& datos, std::size_t tramo) {
    auto [calculo, err] = sha_->Nuevo();
    EXPECT_FALSE(err) << err.Mensaje();
    if (err) return {};
    for (std::size_t i = 0; i < datos.size(); i += tramo) {
      const base::Error e = calculo->Agregar(std::string_view(datos).substr(i, tramo));
      EXPECT_FALSE(e) << e.Mensaje();
    }
    auto [r, errFin] = calculo->Terminar();
    EXPECT_FALSE(errFin) << errFin.Mensaje();
    return plataforma::HexSha256(r);
  }

  std::unique_ptr<plataforma::Sha256> sha_ = GetParam()();
};

// FIPS 180-2's examples, and a million "a" in pieces of several sizes (one that splits the
// 64-byte blocks unevenly, a whole block, more than a block).
TEST_P(ContratoSha256, PublishedVectorsWhateverTheDataIsCutInto) {
  struct Caso {
    std::string datos;
    const char* resumen;
  };
  const Caso casos[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Caso& c : casos) {
    for (const std::size_t tramo : {std::size_t{1} << 20, std::size_t{7}, std::size_t{64}, std::size_t{1000}}) {
      EXPECT_EQ(Resumen(c.datos, tramo), c.resumen) << c.datos.size() << " bytes in pieces of " << tramo;
    }
  }
}

TEST_P(ContratoSha256, AFinishedComputationTakesNothingMore) {
  auto [calculo, err] = sha_->Nuevo();
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(calculo->Agregar("abc"));
  ASSERT_FALSE(calculo->Terminar().error);
  EXPECT_TRUE(calculo->Agregar("más"));
  EXPECT_TRUE(calculo->Terminar().error);
}

}  // namespace contratos
