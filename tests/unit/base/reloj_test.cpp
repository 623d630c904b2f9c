#include "base/reloj.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(DormirTest, ReturnsTrueWhenTheWholeWaitPassed) {
  std::stop_source fuente;
  EXPECT_TRUE(Dormir(fuente.get_token(), 1ms));
}

TEST(DormirTest, AlreadyStoppedReturnsFalseAtOnce) {
  std::stop_source fuente;
  fuente.request_stop();
  EXPECT_FALSE(Dormir(fuente.get_token(), 24h));
}

TEST(DormirTest, AStopDuringTheWaitEndsIt) {
  std::stop_source fuente;
  std::jthread detener([&] {
    std::this_thread::sleep_for(20ms);
    fuente.request_stop();
  });
  EXPECT_FALSE(Dormir(fuente.get_token(), 24h));  // would hang the test if the stop were missed
}

TEST(RelojSistemaTest, NowIsInThePresentAndLocalTimeIsAValidDate) {
  const RelojSistema reloj;
  const Instante ahora = reloj.Ahora();
  EXPECT_GT(ahora.unix, 1'700'000'000);
  const FechaHora f = reloj.Local(ahora);
  EXPECT_GE(f.anio, 2023);
  EXPECT_TRUE(InstanteDesdeCivil(f).error.Ok());
}

}  // namespace
}  // namespace base
