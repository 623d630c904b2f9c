// What every environment must do with its own executable. Each test binary instantiates the
// suite with its implementations and says what the executable's file holds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "plataforma/entorno.h"

namespace contratos {

struct ImplementacionEntorno {
  const char* nombre;
  std::function<std::unique_ptr<plataforma::Entorno>()> nueva;
  // What the executable's file held when the process started, read by the test its own way.
  std::function<std::string(plataforma::Entorno&)> bytesAlArrancar;
};

inline void PrintTo(const ImplementacionEntorno& i, std::ostream* os) { *os << i.nombre; }
inline std::string NombreEntorno(const testing::TestParamInfo<ImplementacionEntorno>& i) { return i.param.nombre; }

class ContratoEntorno : public testing::TestWithParam<ImplementacionEntorno> {
 protected:
  std::unique_ptr<plataforma::Entorno> entorno_ = GetParam().nueva();
};

// Every reader starts at the first byte and moves alone, whatever size its pieces: the copy of
// an installation that is tried again reads the whole image again.
TEST_P(ContratoEntorno, EachReaderOfTheHeldExecutableReadsItWholeFromItsStart) {
  const std::string esperado = GetParam().bytesAlArrancar(*entorno_);
  ASSERT_FALSE(esperado.empty());
  auto [a, errA] = entorno_->EjecutableRetenido();
  ASSERT_FALSE(errA) << errA.Mensaje();
  auto [b, errB] = entorno_->EjecutableRetenido();
  ASSERT_FALSE(errB) << errB.Mensaje();
  std::string leidoA, leidoB;
  // Interleaved while both read; each stops asking once it has met its end.
  for (bool finA = false, finB = false; !finA || !finB;) {
    if (!finA) {
      auto [trozoA, eA] = a->Leer(4096);
      ASSERT_FALSE(eA) << eA.Mensaje();
      ASSERT_LE(trozoA.size(), 4096U);
      finA = trozoA.empty();
      leidoA += trozoA;
    }
    if (!finB) {
      auto [trozoB, eB] = b->Leer(1 << 20);
      ASSERT_FALSE(eB) << eB.Mensaje();
      finB = trozoB.empty();
      leidoB += trozoB;
    }
  }
  EXPECT_TRUE(leidoA == esperado) << leidoA.size() << " bytes of " << esperado.size();
  EXPECT_TRUE(leidoB == esperado) << leidoB.size() << " bytes of " << esperado.size();
  auto [tras, errTras] = a->Leer(10);
  EXPECT_FALSE(errTras);
  EXPECT_EQ(tras, "") << "the end stays the end";
}

}  // namespace contratos
