/*
 * Checks the lines a Log hands to its DestinoLog: prefix, local date and time, message and a
 * single line break. Most of it runs on a fake clock with a fixed offset and a sink in memory, so
 * whole lines can be compared. The rest shows that a default Log writes nothing, and that loggers
 * sharing one destination across threads keep their lines whole.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "fakes/reloj_falso.h"

namespace base {
namespace {

// The sink captures this, so a Captura must stay where it was built: a copy's destino would go on
// writing to the original's escrituras.
struct Captura {
  std::vector<std::string> escrituras;  // one entry per write call
  std::shared_ptr<DestinoLog> destino =
      std::make_shared<DestinoLog>([this](std::string_view s) { escrituras.emplace_back(s); });
};

TEST(LogTest, LineShapeWithPrefixBeforeTheLocalDate) {
  Captura c;
  // 2024-05-01T13:04:05Z seen from UTC-3.
  auto reloj = std::make_shared<fakes::RelojFalso>(Instante::DesdeUnix(1714568645, 999), -3 * 3600);
  const Log log(c.destino, reloj);
  // 13:04:05 UTC less three hours is the 10:04:05 expected below, and the 999 ns do not show.
  log.Printf("agente %s iniciado: %d vínculo(s)", "0.7.0", 2);
  log.Print("ya termina en salto\n");
  // An empty message still makes a line, with the date, a blank and the line break.
  log.Print("");
  log.ConPrefijo("[Taller Sur] ").Print("reporte enviado");
  // Prefixes add up in the order given, with nothing put between them.
  log.ConPrefijo("a").ConPrefijo("b").Print("x");
  // Five messages must be five writes: each line reaches the sink in one piece, prefix and line
  // break included.
  ASSERT_EQ(c.escrituras.size(), 5U);
  EXPECT_EQ(c.escrituras[0], "2024/05/01 10:04:05 agente 0.7.0 iniciado: 2 vínculo(s)\n");
  EXPECT_EQ(c.escrituras[1], "2024/05/01 10:04:05 ya termina en salto\n");
  EXPECT_EQ(c.escrituras[2], "2024/05/01 10:04:05 \n");
  EXPECT_EQ(c.escrituras[3], "[Taller Sur] 2024/05/01 10:04:05 reporte enviado\n");
  EXPECT_EQ(c.escrituras[4], "ab2024/05/01 10:04:05 x\n");
}

TEST(LogTest, DefaultLogDiscards) {
  // A logger nobody gave a destination writes nowhere, neither itself nor its prefixed copies.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const Log log;
  log.Print("nada");
  log.ConPrefijo("[x] ").Printf("%s", "nada");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LogTest, ConcurrentWritersNeverInterleaveWithinALine) {
  std::string todo;  // DestinoLog serialises the writes; the sink itself is not thread-safe
  auto destino = std::make_shared<DestinoLog>([&](std::string_view s) { todo += s; });
  auto reloj = std::make_shared<RelojSistema>();
  const Log base(destino, reloj);
  constexpr int kHilos = 8;
  constexpr int kLineas = 200;
  {
    std::vector<std::jthread> hilos;
    for (int h = 0; h < kHilos; ++h) {
      // h is captured by value because the loop changes it while the threads run.
      hilos.emplace_back([&, h] {
        const Log log = base.ConPrefijo("[hilo " + std::to_string(h) + "] ");
        for (int i = 0; i < kLineas; ++i) log.Printf("línea %d de %d con texto largo para cruzarse", i, h);
      });
    }
  }
  std::istringstream lineas(todo);
  const std::regex forma(
      R"(\[hilo (\d)\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d línea \d+ de (\d) con texto largo para cruzarse)");
  int total = 0;
  for (std::string linea; std::getline(lineas, linea); ++total) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(linea, m, forma)) << linea;
    // The thread number in the prefix must be the one in the message, so a line mixed from two
    // threads fails even if its shape is right.
    EXPECT_EQ(m[1], m[2]);
  }
  EXPECT_EQ(total, kHilos * kLineas);
}

}  // namespace
}  // namespace base
