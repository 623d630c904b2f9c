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
