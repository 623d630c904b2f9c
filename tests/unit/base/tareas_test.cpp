#include "base/tareas.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "fakes/reloj_falso.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Every task sees the stop and ends: Detener joins them all and names none. A task started once
// the group is stopping starts stopped.
TEST(GrupoTareasTest, DetenerStopsEveryTaskAndJoinsIt) {
  auto reloj = std::make_shared<fakes::RelojFalso>();
  GrupoTareas grupo(reloj);
  std::atomic<int> terminadas{0};
  for (const char* nombre : {"uno", "dos", "tres"}) {
    grupo.Iniciar(nombre, [&terminadas, reloj](std::stop_token t) {
      (void)reloj->Esperar(t, kSinLimite, nullptr);
      ++terminadas;
    });
  }
  ASSERT_TRUE(reloj->EsperarParados(3));
  EXPECT_EQ(grupo.Vivas(), 3);
  EXPECT_TRUE(grupo.Detener(20s).empty());
  EXPECT_EQ(terminadas, 3);
  EXPECT_EQ(grupo.Vivas(), 0);

  bool detenida = false;
  grupo.Iniciar("tarde", [&detenida](std::stop_token t) { detenida = t.stop_requested(); });
  EXPECT_TRUE(grupo.Detener(20s).empty());
  EXPECT_TRUE(detenida);
}

// A task that does not end by the deadline is named and let go; the others are joined. It
// may end later, the group gone.
TEST(GrupoTareasTest, ATaskStillRunningAtTheDeadlineIsNamedAndLetGo) {
  auto reloj = std::make_shared<fakes::RelojFalso>();
  auto soltar = std::make_shared<std::promise<void>>();
  std::future<void> terminada;
  {
    GrupoTareas grupo(reloj);
    grupo.Iniciar("obediente", [reloj](std::stop_token t) { (void)reloj->Esperar(t, kSinLimite, nullptr); });
    auto hecho = std::make_shared<std::promise<void>>();
    terminada = hecho->get_future();
    grupo.Iniciar("terca", [soltar, hecho](std::stop_token) {
      soltar->get_future().wait();
      hecho->set_value();
    });
    std::future<std::vector<std::string>> siguen =
        std::async(std::launch::async, [&grupo] { return grupo.Detener(20s); });
    // The obedient one ends on the stop; Detener waits on the clock for the stubborn one, and
    // the deadline passes.
    for (int i = 0; i < 30000 && grupo.Vivas() != 1; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(grupo.Vivas(), 1);
    ASSERT_TRUE(reloj->EsperarParados(1));
    reloj->Avanzar(20s);
    EXPECT_EQ(siguen.get(), std::vector<std::string>{"terca"});
    EXPECT_EQ(grupo.Vivas(), 0) << "let go: no longer the group's";
  }
  soltar->set_value();
  terminada.wait();
}

// A stop from a thread of its own, on the real clock, reaching a task as its wait begins or
// ends, round after round: each task ends and is joined, none is left waiting on the stop
// itself. On Windows the standard library could lose that wake-up (the top CMakeLists.txt
// says how the build keeps it from happening). The loss is rare, one round in a few
// thousand, so this shows it only now and then; the check in base/espera.h keeps it away.
TEST(GrupoTareasTest, AStopRacingTheStartAndEndOfAWaitAlwaysEndsTheTask) {
  auto reloj = std::make_shared<RelojSistema>();
  for (int ronda = 0; ronda < 300; ++ronda) {
    GrupoTareas grupo(reloj);
    std::atomic<bool> empezo{false};
    grupo.Iniciar("espera", [reloj, &empezo](std::stop_token t) {
      empezo = true;
      (void)reloj->Esperar(t, kSinLimite, nullptr);
    });
    while (!empezo) std::this_thread::yield();
    std::future<std::vector<std::string>> siguen =
        std::async(std::launch::async, [&grupo] { return grupo.Detener(20s); });
    ASSERT_EQ(siguen.get(), std::vector<std::string>{}) << "round " << ronda;
  }
}

}  // namespace
}  // namespace base
