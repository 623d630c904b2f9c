/*
 * Checks the command-line parser through a sample command, "enroll", with three text options and
 * one switch. Options are registered with the address of a variable, a default and a help text;
 * Parsear then fills those variables and leaves what it did not consume in Restantes. Tables cover
 * the accepted forms and the exact error messages, and each case starts from a new Enroll so that
 * no value carries over.
 */
#include "base/opciones.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// The options hold the addresses of this object's own members, so it must not be copied or moved
// once built.
struct Enroll {
  std::string codigo, servidor, resultado;
  bool beta = false;
  Opciones opciones{"enroll"};
  Enroll() {
    opciones.Texto("codigo", &codigo, "", "código de vinculación");
    opciones.Interruptor("beta", &beta, false, "usar el servidor de pruebas");
    opciones.Texto("servidor", &servidor, "", "URL del API");
    opciones.Texto("resultado", &resultado, "", "archivo donde dejar el resultado");
  }
  Error Parsear(std::vector<std::string> args) { return opciones.Parsear(args); }
};

TEST(OpcionesTest, AcceptsEveryForm) {
  struct Caso {
    std::vector<std::string> args;
    std::string codigo;
    bool beta;
    std::string servidor;
    std::vector<std::string> restantes;
  };
  // One or two dashes mean the same. A text option takes its value after the first "=" (a=b stays
  // whole) or from the next argument. A switch takes one only after "=", so in "-beta extra" the
  // word "extra" is left over, and parsing stops there: the later -codigo is not read. "--" also
  // stops it and is dropped, while a lone "-" is kept.
  const std::vector<Caso> casos = {
      {{}, "", false, "", {}},
      {{"--codigo", "AB12"}, "AB12", false, "", {}},
      {{"-codigo", "AB12"}, "AB12", false, "", {}},
      {{"-codigo=AB12", "-beta"}, "AB12", true, "", {}},
      {{"--codigo=", "--beta=false"}, "", false, "", {}},
      {{"--beta=true", "--servidor", "https://x/api"}, "", true, "https://x/api", {}},
      {{"--codigo", "-beta"}, "-beta", false, "", {}},  // a text option takes the next argument as it is
      {{"--codigo=a=b"}, "a=b", false, "", {}},
      {{"-beta", "extra", "-codigo", "X"}, "", true, "", {"extra", "-codigo", "X"}},
      {{"--", "-beta"}, "", false, "", {"-beta"}},
      {{"-", "-beta"}, "", false, "", {"-", "-beta"}},
  };
  for (const Caso& c : casos) {
    Enroll e;
    const Error err = e.Parsear(c.args);
    ASSERT_FALSE(err) << testing::PrintToString(c.args) << ": " << err.Mensaje();
    EXPECT_EQ(e.codigo, c.codigo) << testing::PrintToString(c.args);
    EXPECT_EQ(e.beta, c.beta) << testing::PrintToString(c.args);
    EXPECT_EQ(e.servidor, c.servidor) << testing::PrintToString(c.args);
    EXPECT_EQ(e.opciones.Restantes(), c.restantes) << testing::PrintToString(c.args);
  }
}

TEST(OpcionesTest, ErrorsAndHelp) {
  struct Caso {
    std::vector<std::string> args;
    std::string mensaje;
  };
  // Messages name a known or unknown option with one dash, however it was typed; a syntax fault
  // quotes the argument as it came.
  const std::vector<Caso> casos = {
      {{"--desconocida"}, "opción no definida: -desconocida"},
      {{"--codigo"}, "la opción necesita un valor: -codigo"},
      {{"-beta=quizas"}, "valor \"quizas\" no válido para la opción -beta"},
      {{"---codigo", "x"}, "sintaxis de opción incorrecta: ---codigo"},
      {{"-=x"}, "sintaxis de opción incorrecta: -=x"},
  };
  for (const Caso& c : casos) {
    Enroll e;
    EXPECT_EQ(e.Parsear(c.args).Mensaje(), c.mensaje) << testing::PrintToString(c.args);
  }
  // Enroll registers no help option: the parser knows these four itself and answers with ErrAyuda,
  // which callers tell from a real mistake with Is.
  for (const char* ayuda : {"-h", "--h", "-help", "--help"}) {
    Enroll e;
    EXPECT_TRUE(Is(e.Parsear({ayuda}), ErrAyuda)) << ayuda;
  }
}

TEST(OpcionesTest, UsageListsOptionsByName) {
  Enroll e;
  // Sorted by name, not in the order of registration, which begins with codigo. Only options that
  // take a value have "texto" after the name.
  EXPECT_EQ(e.opciones.Uso(),
            "Uso de enroll:\n"
            "  -beta\n    \tusar el servidor de pruebas\n"
            "  -codigo texto\n    \tcódigo de vinculación\n"
            "  -resultado texto\n    \tarchivo donde dejar el resultado\n"
            "  -servidor texto\n    \tURL del API\n");
}

}  // namespace
}  // namespace base
