// The fakes other tests lean on must behave like what they stand for.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakes/registro_falso.h"
#include "fakes/reloj_falso.h"
#include "fakes/wmi_falso.h"

namespace {

using plataforma::ConsultaWmi;
using plataforma::TipoWmi;

// The row is given as A and B but the query asks for B, C, A, so positions follow the query: 0 is
// B, 1 is C, which the row lacks, and 2 is A.
TEST(WmiFalsoTest, ServesAnyChoiceOfColumnsAndRecordsQueries) {
  fakes::WmiFalso wmi;
  const ConsultaWmi consulta{
      "root\\cimv2", "X", {{"B", TipoWmi::Natural}, {"C", TipoWmi::Texto}, {"A", TipoWmi::Texto}}, {}};
  wmi.Responder(consulta, {{{"A", std::string("uno")}, {"B", std::uint64_t{2}}}});
  auto [filas, err] = wmi.Consultar(consulta);
  ASSERT_FALSE(err);
  ASSERT_EQ(filas.size(), 1U);
  EXPECT_EQ(filas[0].Natural(0), 2U);
  EXPECT_EQ(filas[0].Texto(1), "") << "missing column reads as nothing";
  EXPECT_EQ(filas[0].Texto(2), "uno");
  // The copy differs only in its namespace and still finds no class, so an answer belongs to one
  // namespace and not to the class name alone.
  ConsultaWmi enOtroEspacio = consulta;
  enOtroEspacio.espacio = "root\\wmi";
  EXPECT_TRUE(base::Is(wmi.Consultar(enOtroEspacio).error, plataforma::ErrWmiClaseInexistente));
  // The failed query counts too: one answered plus one refused makes 2.
  EXPECT_EQ(wmi.consultas.size(), 2U);
}

TEST(WmiFalsoTest, AQueryTakesItsTimeOnTheClockOrTimesOutAtItsPlazo) {
  fakes::RelojFalso reloj;
  fakes::WmiFalso wmi(&reloj);
  const ConsultaWmi consulta{"root\\cimv2", "X", {{"A", TipoWmi::Texto}}, {}};
  wmi.Responder(consulta, {{{"A", std::string("uno")}}});
  wmi.Tardar(consulta, std::chrono::seconds(5));
  // A limit equal to the delay is enough: 5 s of work within 5 s answers, and the clock stands at
  // 5 s afterwards.
  EXPECT_EQ(wmi.Consultar(consulta, std::chrono::seconds(5)).valor.size(), 1U);
  EXPECT_EQ(reloj.Monotono(), std::chrono::seconds(5));
  // One millisecond less and the query times out. The clock then moves by the limit, not by the
  // delay: 5000 + 4999 = 9999 ms.
  auto [filas, err] = wmi.Consultar(consulta, std::chrono::milliseconds(4999));
  EXPECT_TRUE(filas.empty());
  EXPECT_TRUE(base::Is(err, plataforma::ErrWmiTiempoAgotado)) << err.Mensaje();
  EXPECT_EQ(reloj.Monotono(), std::chrono::milliseconds(9999));
  EXPECT_EQ(wmi.plazos,
            (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::milliseconds(4999)}));
}

// Three tasks wait on the fake clock for 10 s, 20 s and without a limit. Time moves only
// by the test; each step wakes exactly the waits whose time has come, and the count of
// blocked waits drops at the moment of the wake-up, so the test knows what runs.
TEST(RelojFalsoTest, WaitsBlockUntilTheTestMovesTimeToThem) {
  using namespace std::chrono_literals;
  fakes::RelojFalso reloj;
  std::stop_source fuente;
  base::Senal senal(base::Senal::Modo::SeConsume);
  // Sized before the threads start, so each task writes its own element and no vector reallocates
  // under another. The threads are declared last and therefore are joined before these are
  // destroyed.
  std::vector<base::FinEspera> fines(3);
  std::vector<base::Duracion> cuando(3);
  std::vector<std::jthread> tareas;
  const base::Duracion duraciones[] = {10s, 20s, base::kSinLimite};
  for (std::size_t i = 0; i < 3; ++i) {
    tareas.emplace_back([&, i] {
      fines[i] = reloj.Esperar(fuente.get_token(), duraciones[i], i == 2 ? &senal : nullptr);
      cuando[i] = reloj.Monotono();
    });
  }
  // Time may move only once all three are blocked. A task that began its wait after the advance
  // would count its 10 s from a later moment.
  ASSERT_TRUE(reloj.EsperarParados(3));
  reloj.Avanzar(9s);
  EXPECT_EQ(reloj.Parados(), 3U) << "nothing is due yet";
  // The return value is how far time moved: from 9 s to the nearest deadline at 10 s is 1 s.
  EXPECT_EQ(reloj.AvanzarAlProximo(), 1s);
  EXPECT_EQ(reloj.Parados(), 2U) << "the 10 s wait is awake from the moment time reached it";
  // The join comes before the reads, because the task writes its results after it wakes and the
  // vectors have no lock.
  tareas[0].join();
  EXPECT_EQ(fines[0], base::FinEspera::Plazo);
  EXPECT_EQ(cuando[0], 10s);

  EXPECT_EQ(reloj.AvanzarAlProximo(), 10s);
  tareas[1].join();
  EXPECT_EQ(cuando[1], 20s);
  EXPECT_EQ(reloj.AvanzarAlProximo(), 0s) << "a wait without a limit has no time to move to";

  // Only the third task was given the signal, and its wait has no limit, so this is what ends it.
  // Time stays at 20 s.
  senal.Levantar();
  EXPECT_EQ(reloj.Parados(), 0U);
  tareas[2].join();
  EXPECT_EQ(fines[2], base::FinEspera::Senal);
  EXPECT_EQ(reloj.Monotono(), 20s);
}

TEST(RelojFalsoTest, AStopWakesABlockedWaitAndSettingTheCalendarMovesNoWait) {
  using namespace std::chrono_literals;
  fakes::RelojFalso reloj;
  std::stop_source fuente;
  base::FinEspera fin{};
  std::jthread tarea([&] { fin = reloj.Esperar(fuente.get_token(), 1h, nullptr); });
  // The wait has to be blocked before the stop is requested, or the test could pass on a token
  // that was already stopped at entry.
  ASSERT_TRUE(reloj.EsperarParados(1));
  reloj.Fijar(base::Instante::DesdeUnix(2'000'000'000));  // the calendar jumps years ahead
  EXPECT_EQ(reloj.Parados(), 1U);
  fuente.request_stop();
  tarea.join();
  EXPECT_EQ(fin, base::FinEspera::Detenida);
}

TEST(RegistroFalsoTest, KeysIgnoreCaseAndTreesDeleteWhole) {
  fakes::RegistroFalso reg;
  reg.Poner("SOFTWARE\\Corvialtex\\Agent", "Version", std::string("0.7.0"));
  reg.Poner("SOFTWARE\\Corvialtex\\Agent\\Sub", "N", std::uint32_t{5});
  EXPECT_EQ(reg.LeerTexto("software\\CORVIALTEX\\agent", "Version").valor, "0.7.0");
  EXPECT_EQ(reg.LeerDword("SOFTWARE\\Corvialtex\\Agent\\Sub", "N").valor, 5U);
  EXPECT_TRUE(reg.LeerDword("SOFTWARE\\Corvialtex\\Agent", "Version").error) << "wrong type is an error";
  // Only direct children are listed, so Agent appears and Agent\Sub does not. The parent was never
  // written itself; it exists through the keys below it.
  EXPECT_EQ(reg.Subclaves("SOFTWARE\\Corvialtex").valor, std::vector<std::string>{"Agent"});
  ASSERT_FALSE(reg.BorrarArbol("SOFTWARE\\Corvialtex\\Agent"));
  EXPECT_FALSE(reg.Existe("SOFTWARE\\Corvialtex\\Agent\\Sub"));
  EXPECT_TRUE(reg.Subclaves("SOFTWARE\\Corvialtex").valor.empty());
  // A key that was never written lists as empty, just like one whose children were deleted.
  EXPECT_TRUE(reg.Subclaves("SOFTWARE\\Nada").valor.empty());
}

}  // namespace
