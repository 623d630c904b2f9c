// agent.log and its generations: rotated at start and while the service runs, never more
// than a few files, no line lost when a rotation cannot happen.
#include "app/log_agente.h"

#include <gtest/gtest.h>

#include "fakes/archivos_falso.h"
#include "fakes/reloj_falso.h"

namespace app {
namespace {

constexpr const char* kLog = "/datos/agent.log";

std::string Gen(int n) { return std::string(kLog) + "." + std::to_string(n); }

// At start the file moves along only when above 1 MiB, older generations one further. One of
// exactly 1 MiB takes the first line, which takes it past the size, and moves along then.
TEST(LogAgenteTest, AtStartItRotatesOnlyAboveOneMebibyte) {
  for (const std::size_t tamano : {kTopeLog, kTopeLog + 1}) {
    SCOPED_TRACE(tamano);
    fakes::ArchivosFalso archivos;
    archivos.PonerArchivo(kLog, std::string(tamano, 'x'));
    archivos.PonerArchivo(Gen(1), "generación vieja");
    auto reloj = std::make_shared<fakes::RelojFalso>(base::Instante::DesdeUnix(1714568645, 0));
    AbrirLog(archivos, "/datos", reloj).Print("agente detenido");
    const std::string linea = base::FormatearFechaLog(reloj->Local(reloj->Ahora())) + " agente detenido\n";
    // Compared whole but reported short: the files are a mebibyte long.
    if (tamano == kTopeLog) {
      EXPECT_TRUE(archivos.Contenido(Gen(1)) == std::string(tamano, 'x') + linea);
      EXPECT_EQ(archivos.Contenido(kLog), "");
    } else {
      EXPECT_TRUE(archivos.Contenido(Gen(1)) == std::string(tamano, 'x'));
      EXPECT_EQ(archivos.Contenido(kLog), linea);
    }
    EXPECT_EQ(archivos.Contenido(Gen(2)), "generación vieja");
  }
  fakes::ArchivosFalso sinDatos;
  AbrirLog(sinDatos, "/no-hay", std::make_shared<fakes::RelojFalso>()).Print("se pierde");
  EXPECT_EQ(sinDatos.TipoDe("/no-hay/agent.log"), plataforma::TipoEntrada::NoExiste);
}

// A service that logs a line every few seconds for weeks: the file moves along as soon as it
// passes 1 MiB, and only three older generations stay, so the disk holds at most about 4 MiB.
TEST(LogAgenteTest, WhileRunningItRotatesBySizeAndKeepsThreeGenerations) {
  fakes::ArchivosFalso archivos;
  archivos.PonerArchivo(Gen(3), "la más vieja");
  const base::Log log = AbrirLog(archivos, "/datos", std::make_shared<fakes::RelojFalso>());
  const std::string relleno(1000, 'e');
  std::uint64_t escrito = 0;
  int n = 0;
  while (escrito < 5 * kTopeLog) {
    log.Printf("%06d %s", n++, relleno);
    escrito += 1028;  // the line with its date and time
  }
  for (const std::string& ruta : {std::string(kLog), Gen(1), Gen(2), Gen(3)}) {
    SCOPED_TRACE(ruta);
    const std::size_t tamano = archivos.Contenido(ruta).size();
    EXPECT_GT(tamano, 0U);
    EXPECT_LE(tamano, kTopeLog + 1028);
  }
  EXPECT_EQ(archivos.TipoDe(Gen(4)), plataforma::TipoEntrada::NoExiste);
  EXPECT_EQ(archivos.Contenido(Gen(3)).find("la más vieja"), std::string::npos);
  // The newest line ends the live file, the one before each rotation ends the generation.
  EXPECT_NE(archivos.Contenido(kLog).find(base::Sprintf("%06d ", n - 1)), std::string::npos);
  const std::string& g1 = archivos.Contenido(Gen(1));
  EXPECT_EQ(g1.back(), '\n');
}

// A file that cannot be moved (another program holds it) keeps every line; the rotation is
// tried again after some more text, not at every line.
TEST(LogAgenteTest, ARotationThatFailsLosesNoLineAndIsTriedAgainLater) {
  fakes::ArchivosFalso archivos;
  archivos.PonerArchivo(kLog, std::string(kTopeLog, 'x'));
  const base::Log log = AbrirLog(archivos, "/datos", std::make_shared<fakes::RelojFalso>());
  archivos.Fallar("Renombrar", kLog);
  log.Print("primera");
  log.Print("segunda");
  EXPECT_EQ(archivos.TipoDe(Gen(1)), plataforma::TipoEntrada::NoExiste);
  const std::string& actual = archivos.Contenido(kLog);
  EXPECT_NE(actual.find("primera"), std::string::npos);
  EXPECT_NE(actual.find("segunda"), std::string::npos);
  archivos.NoFallar();
  log.Print("tercera");
  EXPECT_EQ(archivos.TipoDe(Gen(1)), plataforma::TipoEntrada::NoExiste) << "not at every line";
  const std::string relleno(1000, 'e');
  for (int i = 0; i < 70; ++i) log.Print(relleno);
  EXPECT_NE(archivos.Contenido(Gen(1)).find("tercera"), std::string::npos);
  EXPECT_LT(archivos.Contenido(kLog).size(), 10000U);
}

}  // namespace
}  // namespace app
