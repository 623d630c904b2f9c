// What every random source must do. Each test binary instantiates the suite with its
// implementation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "plataforma/aleatorio.h"

namespace contratos {

using FabricaAleatorio = std::function<std::unique_ptr<plataforma::Aleatorio>()>;

class ContratoAleatorio : public testing::TestWithParam<FabricaAleatorio> {
 protected:
  std::unique_ptr<plataforma::Aleatorio> fuente_ = GetParam()();
};

// The start-up jitter's range: every value comes up, none outside. With 5000 draws a value
// that can come up is missed with a probability below 10^-88.
TEST_P(ContratoAleatorio, EveryValueOfASmallRangeComesUpAndNoneOutside) {
  std::set<std::int64_t> vistos;
  for (int i = 0; i < 5000; ++i) {
    const std::int64_t x = fuente_->Entre(5, 29);
    ASSERT_GE(x, 5);
    ASSERT_LE(x, 29);
    vistos.insert(x);
  }
  EXPECT_EQ(vistos.size(), 25U);
}

TEST_P(ContratoAleatorio, TheEndsOfTheIntegersAndEmptyRanges) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(fuente_->Entre(7, 7), 7);
  EXPECT_EQ(fuente_->Entre(9, 3), 9);
  bool negativo = false;
  bool positivo = false;
  for (int i = 0; i < 200; ++i) {
    const std::int64_t x = fuente_->Entre(kMin, kMax);
    negativo = negativo || x < 0;
    positivo = positivo || x > 0;
    const std::int64_t alto = fuente_->Entre(kMax - 1, kMax);
    EXPECT_GE(alto, kMax - 1);
    const std::int64_t bajo = fuente_->Entre(kMin, kMin + 1);
    EXPECT_LE(bajo, kMin + 1);
  }
  EXPECT_TRUE(negativo && positivo);
  // Two draws of 64 bits agree with a probability of 2^-64.
  EXPECT_NE(fuente_->Bits(), fuente_->Bits());
}

}  // namespace contratos
