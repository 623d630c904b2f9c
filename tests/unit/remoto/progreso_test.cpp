#include "remoto/progreso.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/reloj_falso.h"

namespace remoto {
namespace {

using namespace std::chrono_literals;

// Pieces arriving at given times: the first is reported, then one only when more than 500 ms
// have passed since the last report (exactly 500 is not more), and the end always.
TEST(ProgresoDescargaTest, ReportsTheFirstPieceThenAtMostEveryHalfSecondAndTheEnd) {
  struct Aviso {
    std::int64_t bajado, total;
    bool operator==(const Aviso&) const = default;
  };
  for (const std::int64_t total : {std::int64_t{1000}, std::int64_t{-1}}) {
    SCOPED_TRACE(total);
    auto reloj = std::make_shared<fakes::RelojFalso>();
    std::vector<Aviso> avisos;
    ProgresoDescarga progreso(
        total,
        [&](std::int64_t b, std::int64_t t) {
          avisos.push_back({b, t});
        },
        reloj);
    for (const base::Duracion cuando : {0ms, 200ms, 501ms, 1001ms, 1002ms, 1100ms}) {
      reloj->Avanzar(cuando - reloj->Monotono());
      progreso.Leidos(100);
    }
    progreso.Fin();
    EXPECT_EQ(avisos, (std::vector<Aviso>{{100, total}, {300, total}, {500, total}, {600, total}}));
  }
}

TEST(ProgresoDescargaTest, AnEmptyBodyIsReportedOnceAtItsEnd) {
  auto reloj = std::make_shared<fakes::RelojFalso>();
  int avisos = 0;
  ProgresoDescarga progreso(
      0, [&](std::int64_t b, std::int64_t) { avisos += b == 0 ? 1 : 100; }, reloj);
  progreso.Fin();
  EXPECT_EQ(avisos, 1);
}

}  // namespace
}  // namespace remoto
