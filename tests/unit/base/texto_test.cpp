#include "base/texto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/formato.h"

namespace {

using namespace std::string_literals;

TEST(TextoTest, TrimsWhiteSpaceAndPadding) {
  struct Caso {
    std::string entrada, blancos, relleno;
  };
  for (const Caso& c : std::vector<Caso>{
           {"  Dell Inc.  ", "Dell Inc.", "Dell Inc."},
           {"SN123\0\0  "s, "SN123\0\0"s, "SN123"},
           {" \0X\0 \0"s, "\0X\0 \0"s, "X"},
           {"A\0B"s, "A\0B"s, "A\0B"s},
           {"\u00A0Señal ñ\u3000", "Señal ñ", "Señal ñ"},
           {"\xFF abc \xFF", "\xFF abc \xFF", "\xFF abc \xFF"},  // invalid bytes are text
           {"\t\r\n", "", ""},
           {"", "", ""},
       }) {
    EXPECT_EQ(base::RecortarBlancos(c.entrada), c.blancos) << base::Quote(c.entrada);
    EXPECT_EQ(base::RecortarRelleno(c.entrada), c.relleno) << base::Quote(c.entrada);
  }
}

// What a hostile server could put in a company name, as a console, agent.log or an
// installer's result file would then show it.
TEST(TextoTest, TextFromOutsideIsShownAsText) {
  struct Caso {
    const char* que;
    std::string entrada, mostrable;
  };
  for (const Caso& c : std::vector<Caso>{
           {"a name", "Taller Núñez & Hijos", "Taller Núñez & Hijos"},
           {"a forged log line", "Taller\n2026/01/01 00:00:00 agente detenido",
            "Taller 2026/01/01 00:00:00 agente detenido"},
           {"a forged result line", "Taller\r\nOK", "Taller  OK"},
           {"terminal escapes", "\x1b[2J\x1b[31mTaller\x07", "[2J [31mTaller"},
           {"C1 controls", "Taller\u0085\u009b31m", "Taller  31m"},
           {"reordering marks", "Taller \u202Eexe.txt\u2066", "Taller  exe.txt"},
           {"line separators", "Taller\u2028\u2029Sur", "Taller  Sur"},
           {"NULs", "Taller\0\0"s, "Taller"},
           {"bytes that are not UTF-8", "Taller \xFF", "Taller \uFFFD"},
           {"only controls", "\r\n\t", ""},
       }) {
    EXPECT_EQ(base::NombreMostrable(c.entrada), c.mostrable) << c.que;
  }
  // Longer than any real name: cut to 80 code points, not bytes, the last one "…".
  const std::string largo = base::NombreMostrable(std::string(200, 'n') + "ñ");
  EXPECT_EQ(largo, std::string(79, 'n') + "…");
  EXPECT_EQ(base::NombreMostrable(std::string(40, 'x') + std::string(60, ' ') + "y"), std::string(40, 'x') + "…");
  std::string enes;
  for (int i = 0; i < 80; ++i) enes += "ñ";
  EXPECT_EQ(base::NombreMostrable(enes), enes) << "exactly 80 stays whole";
}

TEST(TextoTest, ChangesCaseLetterByLetter) {
  struct Caso {
    std::string texto, minusculas, mayusculas;
  };
  for (const Caso& c : std::vector<Caso>{
           {"IP_10.0.0.5", "ip_10.0.0.5", "IP_10.0.0.5"},
           {"Ñandú Ærø", "ñandú ærø", "ÑANDÚ ÆRØ"},
           {"Łódź Ÿ ÿ", "łódź ÿ ÿ", "ŁÓDŹ Ÿ Ÿ"},
           {"Άλφα Ωμέγα ς", "άλφα ωμέγα ς", "ΆΛΦΑ ΩΜΈΓΑ Σ"},
           {"Принтер Ёж", "принтер ёж", "ПРИНТЕР ЁЖ"},
           {"ß × ÷ 1-2", "ß × ÷ 1-2", "ß × ÷ 1-2"},  // no one-letter upper case; not letters
           {"a\xFFz", "a\xFFz", "A\xFFZ"},           // an invalid byte stays as it was
       }) {
    EXPECT_EQ(base::Minusculas(c.texto), c.minusculas) << c.texto;
    EXPECT_EQ(base::Mayusculas(c.texto), c.mayusculas) << c.texto;
  }
}

TEST(TextoTest, ComparesWithoutLetterCase) {
  struct Caso {
    std::string a, b;
    bool iguales;
  };
  for (const Caso& c : std::vector<Caso>{
           {"HTTPS", "https", true},
           {"Ñandú", "ñANDÚ", true},
           {"ſtring", "STRING", true},       // long s folds to s
           {"\u212Aelvin", "kelvin", true},  // the Kelvin sign folds to k
           {"ΣΟΦΟΣ", "σοφος", true},         // final sigma folds with medial sigma
           {"ÉCOLE", "ecole", false},        // accents count
           {"abc", "abcd", false},
           {"a\xFF", "A\xFE", false},  // invalid bytes match only themselves
           {"", "", true},
       }) {
    EXPECT_EQ(base::IgualSinMayusculas(c.a, c.b), c.iguales) << c.a << " / " << c.b;
    EXPECT_EQ(base::IgualSinMayusculas(c.b, c.a), c.iguales) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(base::EmpiezaSinMayusculas("HTTPS://servidor", "https://"));
  EXPECT_FALSE(base::EmpiezaSinMayusculas("http", "https://"));
  // Protocol words fold ASCII letters only.
  EXPECT_TRUE(base::EmpiezaSinMayusculasAscii("HtTpS://x", "https://"));
  EXPECT_FALSE(base::EmpiezaSinMayusculasAscii("httpſ://x", "https://"));
  EXPECT_TRUE(base::EmpiezaSinMayusculas("httpſ://x", "https://"));
}

}  // namespace
