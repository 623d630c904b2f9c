#include "plataforma/aleatorio.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <memory>

#include "contratos/aleatorio_contrato.h"
#include "plataforma/posix/aleatorio_posix.h"

namespace plataforma {
namespace {

// Bits given by the test, one draw after the other.
class BitsGuionados final : public Aleatorio {
 public:
  explicit BitsGuionados(std::deque<std::uint64_t> bits) : bits_(std::move(bits)) {}
  std::uint64_t Bits() override {
    const std::uint64_t b = bits_.front();
    bits_.pop_front();
    return b;
  }
  std::size_t Quedan() const { return bits_.size(); }

 private:
  std::deque<std::uint64_t> bits_;
};

// The mapping onto a range draws again rather than favour low results: for a range of 3
// values, 2^64 mod 3 = 1, so the one draw of 0 is dropped.
TEST(AleatorioTest, TheMappingOntoARangeDrawsAgainInsteadOfFavouringLowValues) {
  constexpr std::uint64_t kTodo = std::numeric_limits<std::uint64_t>::max();
  struct Caso {
    const char* que;
    std::int64_t desde, hasta;
    std::deque<std::uint64_t> bits;
    std::int64_t esperado;
    std::size_t quedan;
  };
  const Caso casos[] = {
      {"a biased draw is dropped", 10, 12, {0, 5}, 12, 0},
      {"an unbiased draw is kept", 10, 12, {1, 5}, 11, 1},
      {"the highest draw", 10, 12, {kTodo}, 10, 0},  // 2^64 - 1 is divisible by 3
      {"the jitter", 5, 29, {24 + 25 * 7}, 29, 0},
      {"the whole of the integers",
       std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::max(),
       {kTodo},
       -1,
       0},
      {"across zero", -2, 2, {kTodo - 1}, 2, 0},  // (2^64 - 2) mod 5 = 4
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    BitsGuionados fuente(c.bits);
    EXPECT_EQ(fuente.Entre(c.desde, c.hasta), c.esperado);
    EXPECT_EQ(fuente.Quedan(), c.quedan);
  }
}

TEST(AleatorioTest, TheFallbackBitsDifferFromDrawToDraw) { EXPECT_NE(BitsDeReserva(), BitsDeReserva()); }

}  // namespace
}  // namespace plataforma

namespace contratos {
INSTANTIATE_TEST_SUITE_P(Posix, ContratoAleatorio, testing::Values(FabricaAleatorio([] {
                           return std::make_unique<plataforma::posix::AleatorioPosix>();
                         })),
                         [](const auto&) { return "Posix"; });
}  // namespace contratos
