/*
 * Fixes the exact output of CodificarJSON in its compact and indented styles: escapes, key order,
 * number forms and layout. Most tests go through Compacto, which also requires that encoding
 * succeed; the last one wants an error where JSON has no way to write the number.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base {
namespace {

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; after a
// failure the text is still returned and compared.
std::string Compacto(const Json& j) {
  auto [texto, err] = CodificarJSON(j, EstiloJSON::Compacto);
  EXPECT_FALSE(err) << err.Mensaje();
  return texto;
}

TEST(JsonTest, EscapesHtmlCharactersControlsAndLineSeparators) {
  EXPECT_EQ(Compacto(Json("<b> & \"x\"\\")), R"("\u003cb\u003e \u0026 \"x\"\\")");
  EXPECT_EQ(Compacto(Json("a\nb\tc\r\x01\x1f")), R"("a\nb\tc\r\u0001\u001f")");
  EXPECT_EQ(Compacto(Json("\xe2\x80\xa8\xe2\x80\xa9")), R"("\u2028\u2029")");
  EXPECT_EQ(Compacto(Json("añoño ¿€?")), "\"añoño ¿€?\"");
  EXPECT_EQ(Compacto(Json("\xff")), "\"\xef\xbf\xbd\"") << "invalid UTF-8 becomes U+FFFD";
}

TEST(JsonTest, KeepsKeyOrderAndWritesEmptyContainers) {
  // The keys are out of alphabetical order on purpose: a sorted object would put "alfa" first.
  Json j{{"zeta", 1}, {"alfa", Json::array()}, {"medio", Json::object()}, {"nulo", nullptr}};
  EXPECT_EQ(Compacto(j), R"({"zeta":1,"alfa":[],"medio":{},"nulo":null})");
}

TEST(JsonTest, NumbersKeepTheirWidthAndShortestForm) {
  // Whole reals lose their point (12.0 gives 12), and both 64-bit extremes must survive without
  // passing through a double. The small exponent has one digit, 1e-7, unlike FormatearReal's
  // 1e-05.
  Json j = Json::array({std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(), 0.0, 12.0,
                        12.5, 0.1, 1e21, 1e-7, -2.75, 123456789.0});
  EXPECT_EQ(Compacto(j), "[18446744073709551615,-9223372036854775808,0,12,12.5,0.1,1e+21,1e-7,-2.75,123456789]");
}

TEST(JsonTest, IndentsWithTwoBlanks) {
  Json j{{"a", 1}, {"b", Json::array({true, "x"})}, {"c", Json{{"d", nullptr}}}, {"e", Json::array()}};
  auto [texto, err] = CodificarJSON(j, EstiloJSON::Indentado);
  ASSERT_FALSE(err);
  EXPECT_EQ(texto,
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\": null\n"
            "  },\n"
            "  \"e\": []\n"
            "}");
}

// Tried inside an object and as the root, once in each style.
TEST(JsonTest, NonFiniteNumbersAreAnError) {
  EXPECT_TRUE(CodificarJSON(Json{{"x", std::nan("")}}, EstiloJSON::Compacto).error);
  EXPECT_TRUE(CodificarJSON(Json(std::numeric_limits<double>::infinity()), EstiloJSON::Indentado).error);
}

}  // namespace
}  // namespace base
