/*
 * Checks how JSON text is read into a document that remembers where each value began, and how
 * faults are worded. ParsearDocumento returns the document with an error; once it succeeds, the
 * typed readers take a value of that document and a key, fill an output variable, and name the
 * key, both types and the byte when the type is wrong. Since the input may hold credentials,
 * messages are also searched for pieces of a made-up secret. Parsear is the short way, giving the
 * value without positions.
 */
#include "base/json_leer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::json {
namespace {

using namespace std::string_literals;

// What a token looks like; no error may carry any piece of it.
constexpr const char* kSecreto = "S3CR3T-7f3a9c0e5b2d";

// Searches for short fragments that together span kSecreto, so a message quoting only part of the
// input is caught too.
void SinSecreto(const Error& e) {
  for (const std::string_view trozo : {"S3CR", "3T-7", "7f3a", "9c0e", "5b2d"}) {
    EXPECT_EQ(e.Mensaje().find(trozo), std::string::npos) << e.Mensaje();
  }
}

TEST(ParsearDocumentoTest, SyntaxFaultsGiveTheirKindAndByteButNoText) {
  struct Caso {
    std::string texto;
    std::string error;
  };
  const std::string t = R"({"token": ")";  // the secret starts at byte 11
  const std::vector<Caso> casos = {
      {"", "json: fin inesperado del texto (byte 0)"},
      {"   ", "json: fin inesperado del texto (byte 3)"},
      {t + kSecreto, "json: texto sin comillas de cierre (byte 30)"},
      {t + kSecreto + "\"", "json: fin inesperado del texto (byte 31)"},
      {t + "S3CR3T-7f\\q3a\"}", "json: escape no válido (byte 21)"},
      {t + "S3CR3T-7f\\u3a\"}", "json: escape \\u incompleto (byte 24)"},
      {t + "S3CR3T-7f\\ud83d3a\"}", "json: par sustituto UTF-16 incompleto (byte 26)"},
      {t + "S3CR3T-7f\xff"
           "3a\"}",
       "json: UTF-8 no válido (byte 20)"},
      {t + "S3CR3T-7f\xc3(3a\"}", "json: UTF-8 no válido (byte 21)"},
      {t + "S3CR3T-7f\t3a\"}", "json: carácter de control sin escapar (byte 20)"},
      {R"({"n": -S3CR3T})", "json: número mal formado (byte 7)"},
      {R"({"n": S3CR3T})", "json: literal no válido (byte 6)"},
      {R"({"n": 1e999, "token": "S3CR3T"})", "json: número fuera de rango (byte 6)"},
      {t + kSecreto + "\"} {}", "json: contenido después del valor (byte 33)"},
      {t + kSecreto + "\" 5}", "json: símbolo inesperado (byte 32)"},
      {"\xef\xbb{}", "json: marca de orden de bytes incompleta (byte 2)"},
      {std::string(65, '[') + std::string(65, ']'), "json: anidamiento excesivo (byte 64)"},
  };
  for (const Caso& c : casos) {
    auto [doc, err] = ParsearDocumento(c.texto);
    EXPECT_EQ(err.Mensaje(), c.error) << c.texto;
    SinSecreto(err);
    // A failed read leaves a null root, so a caller never sees half a document.
    EXPECT_TRUE(doc.Raiz().is_null());
  }
  // The deepest nesting allowed, and a BOM, are read.
  EXPECT_FALSE(ParsearDocumento(std::string(64, '[') + std::string(64, ']')).error);
  EXPECT_FALSE(ParsearDocumento("\xef\xbb\xbf{}").error);
}

TEST(ParsearDocumentoTest, TypeFaultsNameTheKeyTheTypesAndWhereTheValueBegins) {
  // The three bytes of the BOM count in every position: the root begins at 3 and the value of
  // "token" at 13. Spaces, the tab and the line break are here to show that a position is that of
  // the value and not of its key or colon.
  const std::string texto =
      "\xef\xbb\xbf{\"token\": \"S3CR3T\", \"lista\": [1, {\"n\": \"x\", \"b\": 2.5}],\n"
      "  \"n\": 18446744073709551615, \"n\": -3, \"o\": {\"clave\" :null}, \"b\":\t\"s\"}";
  auto [doc, err] = ParsearDocumento(texto);
  ASSERT_FALSE(err) << err.Mensaje();
  // References, because positions belong to the values held inside doc; one held elsewhere, like
  // otro below, has none.
  const Json& raiz = doc.Raiz();
  const Json& interior = raiz["lista"][1];
  std::string s;
  std::int64_t n = 0;
  bool b = false;
  EXPECT_EQ(doc.LeerEntero(raiz, "token", n).Mensaje(),
            R"(json: el campo "token" no es un entero sino un texto (byte 13))");
  EXPECT_EQ(doc.LeerTexto(raiz, "lista", s).Mensaje(),
            R"(json: el campo "lista" no es un texto sino una lista (byte 32))");
  ASSERT_FALSE(doc.LeerTexto(interior, "n", s));
  EXPECT_EQ(s, "x");
  // 2.5 is reported as a number that is not an integer, so the message tells it apart from a text
  // or a list.
  EXPECT_EQ(doc.LeerEntero(interior, "b", n).Mensaje(),
            R"(json: el campo "b" no es un entero sino un número (byte 52))");
  EXPECT_EQ(doc.LeerBool(raiz, "b", b).Mensaje(), R"(json: el campo "b" no es un booleano sino un texto (byte 124))");
  EXPECT_EQ(doc.ErrorTipo("o", "una lista", raiz["o"]).Mensaje(),
            R"(json: el campo "o" no es una lista sino un objeto (byte 102))");
  // A repeated key keeps the last value, and the place of that value.
  ASSERT_FALSE(doc.LeerEntero(raiz, "n", n));
  EXPECT_EQ(n, -3);
  EXPECT_EQ(doc.Posicion(raiz["n"]), 93U);
  EXPECT_EQ(doc.Posicion(raiz), 3U);
  EXPECT_EQ(doc.Posicion(raiz["o"]["clave"]), 112U);
  // A value of another document has no place here.
  const Json otro = 5;
  EXPECT_EQ(doc.Posicion(otro), std::string::npos);
  // With no position known, the message leaves out the byte instead of giving a false one.
  EXPECT_EQ(doc.ErrorTipo("x", "un texto", otro).Mensaje(), R"(json: el campo "x" no es un texto sino un número)");
  SinSecreto(doc.LeerEntero(raiz, "token", n));
}

TEST(ParsearDocumentoTest, IntegersOutOfRangeAndOptionalFields) {
  // 9223372036854775808 is one more than INT64_MAX: still an integer, so it gets the range message
  // and not the type one.
  auto [doc, err] = ParsearDocumento(R"({"grande": 9223372036854775808, "justo": 9223372036854775807,
      "nulo": null, "si": true, "frac": 1.0})");
  ASSERT_FALSE(err);
  const Json& j = doc.Raiz();
  std::int64_t n = 0;
  EXPECT_EQ(doc.LeerEntero(j, "grande", n).Mensaje(), R"(json: el campo "grande" está fuera de rango (byte 11))");
  ASSERT_FALSE(doc.LeerEntero(j, "justo", n));
  EXPECT_EQ(n, INT64_MAX);
  // 1.0 is refused although its value is whole: it was written as a real.
  EXPECT_TRUE(doc.LeerEntero(j, "frac", n));
  std::optional<bool> si;
  // Starts with a value so that reading the null field is seen to clear it.
  std::optional<std::int64_t> nulo = 4;
  ASSERT_FALSE(doc.LeerBoolOpcional(j, "si", si));
  EXPECT_EQ(si, std::optional<bool>(true));
  ASSERT_FALSE(doc.LeerEnteroOpcional(j, "nulo", nulo));
  EXPECT_FALSE(nulo.has_value());
  // An absent key is no error either, and leaves the optional empty.
  ASSERT_FALSE(doc.LeerEnteroOpcional(j, "falta", nulo));
  EXPECT_FALSE(nulo.has_value());
}

TEST(ParsearDocumentoTest, ManyKeysAndRepeatedOnesKeepTheFirstSlotAndTheLastValue) {
  std::string texto = "{";
  // The keys k0 to k39 come round again: k0 is written with 0, 40 and 80 and keeps 80; k39 with 39
  // and 79 and keeps 79. With "fin" that makes 41 keys.
  for (int i = 0; i < 100; ++i) texto += "\"k" + std::to_string(i % 40) + "\": " + std::to_string(i) + ",";
  texto += "\"fin\": true}";
  auto [doc, err] = ParsearDocumento(texto);
  ASSERT_FALSE(err);
  const Json& j = doc.Raiz();
  ASSERT_EQ(j.size(), 41U);
  // A repeated key stays where it first appeared, though its value is the last.
  EXPECT_EQ(j.begin().key(), "k0");
  EXPECT_EQ(j["k0"], 80);
  EXPECT_EQ(j["k39"], 79);
  // The 7 skips the quoted key, the colon and the blank. Searching with the 79 included finds the
  // second k39, whose position must have replaced the first.
  EXPECT_EQ(doc.Posicion(j["k39"]), texto.find("\"k39\": 79") + 7);
  // The value of "fin" begins five bytes from the end, the length of "true}".
  EXPECT_EQ(doc.Posicion(j["fin"]), texto.size() - 5);
}

TEST(ParsearTest, GivesTheValueAlone) {
  auto [j, err] = Parsear(R"([1, "a", {"b": null}])");
  ASSERT_FALSE(err);
  EXPECT_EQ(j, Json::parse(R"([1, "a", {"b": null}])"));
  EXPECT_EQ(Parsear(R"(["S3CR3T)").error.Mensaje(), "json: texto sin comillas de cierre (byte 8)");
}

}  // namespace
}  // namespace base::json
