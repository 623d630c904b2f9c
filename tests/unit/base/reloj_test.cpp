/*
 * Checks the clocks and the duration arithmetic. The typed tests run the same waits on the system
 * clock and on the fake one, so code tested with the fake can count on the same answers: a wait
 * ends by the stop, the signal or the time, in that order when several hold at once. Tests for the
 * system clock alone cover real elapsed time and the local date. The last test covers sums and
 * conversions that stop at the limits of Duracion.
 */
#include "base/reloj.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <thread>

#include "fakes/reloj_falso.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// What both clocks do the same way: how a wait ends when its answer is already known, and
// what a wake-up from another thread does to a wait without a time limit.
template <class R>
class RelojesTest : public ::testing::Test {
 protected:
  // The tests reach it as this->reloj, because a member of a base class that depends on the
  // template parameter is not found by its bare name.
  R reloj;
};
using Relojes = ::testing::Types<RelojSistema, fakes::RelojFalso>;
TYPED_TEST_SUITE(RelojesTest, Relojes);

TYPED_TEST(RelojesTest, AWaitWhoseEndIsKnownEndsAtOnceInThisOrder) {
  struct Caso {
    const char* que;
    bool detenido;
    bool levantada;
    Duracion duracion;
    FinEspera fin;
  };
  // The stop and the signal are set before the wait begins, so each answer follows from the order
  // of precedence and not from timing. With both set and 24h to go, the stop wins; with the signal
  // set and no time left, the signal wins over Plazo.
  const Caso casos[] = {
      {"zero: only the stop and the signal count", false, false, 0s, FinEspera::Plazo},
      {"negative is zero", false, false, -5s, FinEspera::Plazo},
      {"the most negative is zero", false, false, Duracion::min(), FinEspera::Plazo},
      {"stopped before", true, false, 24h, FinEspera::Detenida},
      {"stopped before, without a limit", true, false, kSinLimite, FinEspera::Detenida},
      {"signal raised before", false, true, kSinLimite, FinEspera::Senal},
      {"the stop comes before the signal", true, true, 24h, FinEspera::Detenida},
      {"the signal comes before the time", false, true, 0s, FinEspera::Senal},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    std::stop_source fuente;
    if (c.detenido) fuente.request_stop();
    Senal senal(Senal::Modo::Queda);
    if (c.levantada) senal.Levantar();
    EXPECT_EQ(this->reloj.Esperar(fuente.get_token(), c.duracion, &senal), c.fin);
  }
}

TYPED_TEST(RelojesTest, ASignalThatIsConsumedEndsOneWaitOneThatStaysEndsEvery) {
  std::stop_source fuente;
  Senal aviso(Senal::Modo::SeConsume);
  for (int i = 0; i < 3; ++i) aviso.Levantar();  // several wake-ups before the waiter: one
  // A wait of 0s only asks what already holds, without blocking. The first takes the signal away,
  // so the second finds nothing and ends by time.
  EXPECT_EQ(this->reloj.Esperar(fuente.get_token(), 0s, &aviso), FinEspera::Senal);
  EXPECT_EQ(this->reloj.Esperar(fuente.get_token(), 0s, &aviso), FinEspera::Plazo);
  EXPECT_FALSE(aviso.Levantada());

  // In this mode a wait leaves the signal raised, so the second one gets the same answer.
  Senal cambio(Senal::Modo::Queda);
  cambio.Levantar();
  EXPECT_EQ(this->reloj.Esperar(fuente.get_token(), 0s, &cambio), FinEspera::Senal);
  EXPECT_EQ(this->reloj.Esperar(fuente.get_token(), 0s, &cambio), FinEspera::Senal);
}

// A wait without a time limit ends only by what another thread does (a missed wake-up
// would hang the test).
TYPED_TEST(RelojesTest, AWaitWithoutLimitEndsOnTheSignalOrTheStopFromAnotherThread) {
  for (const bool porSenal : {true, false}) {
    SCOPED_TRACE(porSenal ? "signal" : "stop");
    std::stop_source fuente;
    Senal senal(Senal::Modo::SeConsume);
    // Declared after fuente and senal, so it is destroyed, and joined, before they are, and its
    // references stay valid.
    std::jthread otro([&] {
      // Gives the wait time to begin. If the thread wins the race the result is the same, since a
      // raised signal or a requested stop is still there when the wait starts.
      std::this_thread::sleep_for(5ms);
      if (porSenal) {
        senal.Levantar();
      } else {
        fuente.request_stop();
      }
    });
    EXPECT_EQ(this->reloj.Esperar(fuente.get_token(), kSinLimite, &senal),
              porSenal ? FinEspera::Senal : FinEspera::Detenida);
  }
}

TEST(RelojSistemaTest, ATimedWaitEndsWhenItsTimeHasPassedOnTheMonotonicClock) {
  const RelojSistema reloj;
  std::stop_source fuente;
  const Duracion antes = reloj.Monotono();
  EXPECT_TRUE(reloj.Dormir(fuente.get_token(), 2ms));
  // Only a lower bound: a busy machine may wake the sleeper much later.
  EXPECT_GE(reloj.Monotono() - antes, 2ms);
}

TEST(RelojSistemaTest, NowIsInThePresentAndLocalTimeIsAValidDate) {
  const RelojSistema reloj;
  const Instante ahora = reloj.Ahora();
  // This second falls in November 2023, far enough from New Year that the local year below is at
  // least 2023 in any time zone.
  EXPECT_GT(ahora.unix, 1'700'000'000);
  const FechaHora f = reloj.Local(ahora);
  EXPECT_GE(f.anio, 2023);
  EXPECT_TRUE(InstanteDesdeCivil(f).error.Ok());
}

TEST(DuracionTest, SecondsAndSumsStopAtTheEndsInsteadOfWrapping) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(Segundos(900), 900s);
  EXPECT_EQ(Segundos(-5), -5s);
  // Duracion counts nanoseconds in 64 bits, up to 9223372036.85 seconds, so this is the last whole
  // second that fits.
  EXPECT_EQ(Segundos(9'223'372'036), 9'223'372'036s);
  EXPECT_EQ(Segundos(9'223'372'037), Duracion::max());  // one more second does not fit
  EXPECT_EQ(Segundos(kMax), Duracion::max());
  // Written as -kMax - 1 because the lowest value has no positive counterpart to negate.
  EXPECT_EQ(Segundos(-kMax - 1), Duracion::min());
  EXPECT_EQ(Sumar(1h, 1h), 2h);
  // The exact sum would be one second past the end, and signed overflow is undefined, so the limit
  // has to be noticed before adding.
  EXPECT_EQ(Sumar(Duracion::max() - 1s, 2s), Duracion::max());
  EXPECT_EQ(Sumar(Duracion::min() + 1s, -2s), Duracion::min());
  // Opposite signs cannot overflow: the two ends differ by one in size, which leaves -1ns and no
  // clamping.
  EXPECT_EQ(Sumar(Duracion::max(), Duracion::min()), -1ns);
}

}  // namespace
}  // namespace base
