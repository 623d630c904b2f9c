/*
 * Pins down how arguments become one Windows command line that the child splits back into the same
 * arguments. Quotes are added only where needed, except around the program.
 */
#include "plataforma/linea_comandos.h"

#include <gtest/gtest.h>

namespace plataforma {
namespace {

TEST(LineaComandosTest, QuotesOnlyWhatNeedsIt) {
  struct Caso {
    std::string arg;
    std::string citado;
  };
  // Backslashes are doubled only before a quote, including the closing one: in a\"b the one
  // backslash becomes two, and a third escapes the quote.
  for (const Caso& c : std::vector<Caso>{
           {"service", "service"},
           {"", R"("")"},
           {"con blanco", R"("con blanco")"},
           {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},  // trailing backslash doubled
           {R"(C:\sin\blancos\)", R"(C:\sin\blancos\)"},             // untouched when not quoted
           {R"(a"b)", R"("a\"b")"},
           {R"(a\"b)", R"("a\\\"b")"},
           {R"(a\\b c)", R"("a\\b c")"},  // backslashes not before a quote stay single
           {"tab\there", "\"tab\there\""},
           {"ñandú", "ñandú"},
       }) {
    EXPECT_EQ(CitarArgumentoWindows(c.arg), c.citado) << c.arg;
  }
}

TEST(LineaComandosTest, ProgramIsAlwaysQuoted) {
  EXPECT_EQ(LineaDeComandos(R"(C:\Program Files\Corvialtex\Agent\corvialtex-agent.exe)", {"service"}),
            R"("C:\Program Files\Corvialtex\Agent\corvialtex-agent.exe" service)");
  // Quoted even without blanks, and no blank trails when there are no arguments.
  EXPECT_EQ(LineaDeComandos(R"(C:\x.exe)", {}), R"("C:\x.exe")");
}

}  // namespace
}  // namespace plataforma
