/*
 * Checks what the command line prints and returns for commands that need no link. A test hands its
 * arguments to Principal through Proceso::Correr, on a PC of fakes, then compares the exit code
 * and the text the fake console gathered on its two streams. The loops build a new Proceso for
 * each word, so no output carries over. The default-server choice and the administrator check are
 * called directly, without Principal.
 */
#include "app/comandos.h"

#include <gtest/gtest.h>

#include "base/ajustes_compilacion.h"
#include "equipo_con_agente.h"
#include "fakes/consola_falsa.h"
#include "support/archivos.h"

namespace app {
namespace {

struct Proceso : pruebas::EquipoConAgente {
  int Correr(std::vector<std::string> args) { return Principal(p, args); }
};

TEST(ComandosTest, HelpWordsPrintTheUsageAndIgnoreExtraArguments) {
  for (const char* palabra : {"-h", "help", "--help"}) {
    Proceso p;
    EXPECT_EQ(p.Correr({palabra, "sobra"}), 0);
    EXPECT_EQ(p.consola.salida, pruebas::LeerFixture("ayuda.txt")) << palabra;
    EXPECT_EQ(p.consola.errores, "");
  }
}

TEST(ComandosTest, VersionNamesTheDefaultServer) {
  Proceso p;
  EXPECT_EQ(p.Correr({"version", "x"}), 0);
  EXPECT_EQ(p.consola.salida, std::string(base::ajustes::kVersionAgente) +
                                  " (servidor por defecto: " + std::string(base::ajustes::kApiPruebas) + ")\n");
}

TEST(ComandosTest, DefaultServerFallsBackToProduction) {
  EXPECT_EQ(ServidorPorDefectoDe("", "https://prod/api"), "https://prod/api");
  EXPECT_EQ(ServidorPorDefectoDe("https://beta/api", "https://prod/api"), "https://beta/api");
}

TEST(ComandosTest, UnknownWordsFailWithTheUsageOnStandardError) {
  struct Caso {
    std::string palabra;
    std::string citada;
  };
  // Letter case matters, and an empty word is unknown too, unlike no argument at all. The echo is
  // quoted and escaped: an inner quote gains a backslash and a line break becomes \n, while á
  // stays readable.
  for (const Caso& c : std::vector<Caso>{{"HELP", R"("HELP")"},
                                         {"Version", R"("Version")"},
                                         {"--version", R"("--version")"},
                                         {"", R"("")"},
                                         {"coll\"ect", R"("coll\"ect")"},
                                         {"enviár\n", R"("enviár\n")"}}) {
    Proceso p;
    EXPECT_EQ(p.Correr({c.palabra}), 1);
    EXPECT_EQ(p.consola.salida, "") << c.palabra;
    EXPECT_EQ(p.consola.errores, "Error: comando desconocido " + c.citada + "\n\n" + pruebas::LeerFixture("ayuda.txt"));
  }
}

TEST(ComandosTest, CollectPrintsOneIndentedDocument) {
  Proceso p;
  EXPECT_EQ(p.Correr({"collect", "ignorado"}), 0);
  EXPECT_EQ(p.consola.errores, "");
  // Compared as raw text because parsing would lose the indentation.
  ASSERT_TRUE(p.consola.salida.starts_with("{\n  \"version\": 1,\n  \"agenteVersion\": \"0.7.0\",\n"));
  ASSERT_TRUE(p.consola.salida.ends_with("\n}\n"));
  const auto j = base::Json::parse(p.consola.salida);
  EXPECT_EQ(j["equipo"]["hostname"], "PC-PRUEBA");
}

TEST(ComandosTest, AdminCheck) {
  fakes::ConsolaFalsa consola;
  consola.administrador = true;
  // The returned error is false when empty, so EXPECT_FALSE means the command may proceed.
  EXPECT_FALSE(ExigirAdmin(consola));
  consola.administrador = false;
  EXPECT_EQ(ExigirAdmin(consola).Mensaje(),
            "este comando necesita una consola de administrador (clic derecho → Ejecutar como administrador)");
}

}  // namespace
}  // namespace app
