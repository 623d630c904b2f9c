#include "base/utf.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UtfTest, RoundTripsSpanishAndAstralText) {
  const std::string texto = "¿Vinculación? año ñandú € 😀";
  const std::u16string ancho = Utf8AUtf16(texto);
  EXPECT_EQ(ancho, u"¿Vinculación? año ñandú € 😀");
  EXPECT_EQ(Utf16AUtf8(ancho), texto);
}

TEST(UtfTest, InvalidInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf8AUtf16("a\xff"
                       "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8AUtf16("\xc0\xaf"), u"\uFFFD\uFFFD") << "overlong form";
  EXPECT_EQ(Utf8AUtf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD") << "encoded surrogate";
  EXPECT_EQ(Utf8AUtf16("\xe2\x82"), u"\uFFFD\uFFFD") << "truncated";
  EXPECT_EQ(Utf16AUtf8(std::u16string(1, u'\xD800')), "\xef\xbf\xbd") << "lone surrogate";
  EXPECT_EQ(Utf16AUtf8(u""), "");
}

}  // namespace
}  // namespace base
