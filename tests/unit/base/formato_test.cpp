/*
 * Pins the exact text that Quote, Sprintf and FormatearReal return, comparing whole strings so
 * that one changed escape, pad or digit fails. Quote is driven by a table in which each row
 * becomes a named test; the other two are called directly. Sprintf is tried first with verbs that
 * suit their arguments, then with mismatched calls, whose fault has to come back inside the
 * returned text.
 */
#include "base/formato.h"

#include <gtest/gtest.h>

#include <limits>

namespace base {
namespace {

struct CasoQuote {
  std::string nombre;  // in the test's name
  std::string entrada;
  std::string esperado;
};

class QuoteTest : public testing::TestWithParam<CasoQuote> {};

TEST_P(QuoteTest, QuotesLikeGo) { EXPECT_EQ(Quote(GetParam().entrada), GetParam().esperado); }

INSTANTIATE_TEST_SUITE_P(
    Casos, QuoteTest,
    testing::Values(
        CasoQuote{"Empty", "", R"("")"}, CasoQuote{"Word", "HELP", R"("HELP")"},
        CasoQuote{"Flag", "--version", R"("--version")"}, CasoQuote{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
        CasoQuote{"LineBreakTabReturn", "línea\nnueva\ttab\r", R"("línea\nnueva\ttab\r")"},
        CasoQuote{"PrintableUnicode", "¿qué? ñandú €", R"("¿qué? ñandú €")"},  // printable Unicode is kept
        CasoQuote{"ControlBytes", std::string("\x01\x7f", 2), R"("\x01\x7f")"},
        CasoQuote{"NulByte", std::string("a\0b", 3), R"("a\x00b")"},
        CasoQuote{"InvalidUtf8",
                  "\xff"
                  "bad",
                  R"("\xffbad")"},  // not UTF-8: the byte in hex
        CasoQuote{"InvisibleFormatCharacters", "\xc2\xa0|\xe2\x80\x8b|\xef\xbb\xbf", R"("\u00a0|\u200b|\ufeff")"},
        CasoQuote{"TagCharacter", "\xf3\xa0\x80\x81", R"("\U000e0001")"},
        CasoQuote{"BellBackspaceFormFeedVerticalTab", "\a\b\f\v", R"("\a\b\f\v")"}, CasoQuote{"Emoji", "😀", R"("😀")"}),
    [](const testing::TestParamInfo<CasoQuote>& i) { return i.param.nombre; });

TEST(SprintfTest, Verbs) {
  EXPECT_EQ(Sprintf("%s (servidor por defecto: %s)\n", "0.7.0", std::string("https://x/api")),
            "0.7.0 (servidor por defecto: https://x/api)\n");
  EXPECT_EQ(Sprintf("%d servicio(s)", 2), "2 servicio(s)");
  EXPECT_EQ(Sprintf("[%3d]", 7), "[  7]");
  EXPECT_EQ(Sprintf("[%-3d]", 7), "[7  ]");
  EXPECT_EQ(Sprintf("%04x", 0x1aU), "001a");
  // The width counts the sign and the zeros go after it: "-" plus "005" fills the four columns.
  EXPECT_EQ(Sprintf("%04d", -5), "-005");
  // This value does not fit a signed 64-bit integer, so %d has to keep the argument's own
  // signedness.
  EXPECT_EQ(Sprintf("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Sprintf("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Sprintf("%v %v %v", true, 12, "x"), "true 12 x");
  EXPECT_EQ(Sprintf("%v", NewError("falló")), "falló");
  // A default Error means no failure and still prints as something visible.
  EXPECT_EQ(Sprintf("%v", Error{}), "<nil>");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%q", "a b"), R"("a b")");
}

TEST(SprintfTest, MistakesShowInTheTextInsteadOfFailing) {
  // A verb that does not suit its argument gives the verb, the argument's type and its value.
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Sprintf("%s"), "%!s(MISSING)");
  EXPECT_EQ(Sprintf("a", 1), "a%!(EXTRA int=1)");
  EXPECT_EQ(Sprintf("%w", NewError("e")), "%!w(error=e)") << "%w only in Errorf";
  EXPECT_EQ(Sprintf("fin %"), "fin %!(NOVERB)");
}

TEST(FormatearRealTest, ShortestFormLikeGo) {
  EXPECT_EQ(FormatearReal(0), "0");
  EXPECT_EQ(FormatearReal(12), "12");
  EXPECT_EQ(FormatearReal(12.5), "12.5");
  EXPECT_EQ(FormatearReal(0.1), "0.1");
  EXPECT_EQ(FormatearReal(-3.25), "-3.25");
  EXPECT_EQ(FormatearReal(123456), "123456");
  // The switch to an exponent falls between 123456 and 1e6, and the exponent has at least two
  // digits here.
  EXPECT_EQ(FormatearReal(1e6), "1e+06");
  EXPECT_EQ(FormatearReal(0.00001), "1e-05");
}

}  // namespace
}  // namespace base
