/*
 * Checks instants against their RFC 3339 text and their civil date, in both directions. Known Unix
 * seconds and nanoseconds are formatted and compared with fixed strings; texts are parsed and
 * formatted again, which brings differing offsets to one UTC form; and civil dates are converted
 * there and back. The supported ends, year 1 and year 9999, appear among the cases.
 */
#include "base/instante.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(InstanteTest, ZeroValueIsYearOne) {
  const Instante cero;
  // Zero means the default value, in year 1, and not Unix second 0, which is an ordinary instant
  // in 1970.
  EXPECT_TRUE(cero.EsCero());
  EXPECT_EQ(FormatearRFC3339(cero), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(Instante::DesdeUnix(0).EsCero());
}

struct CasoFormato {
  std::string nombre;  // in the test's name
  std::int64_t unix;
  // May be negative: with unix 0, -1 borrows a second and gives 23:59:59.999999999 of the day
  // before.
  std::int64_t nanos;
  std::string esperado;
};

class FormatoRFC3339Test : public testing::TestWithParam<CasoFormato> {};

TEST_P(FormatoRFC3339Test, FormatsInUTCWithTrimmedFraction) {
  const auto& c = GetParam();
  EXPECT_EQ(FormatearRFC3339(Instante::DesdeUnix(c.unix, c.nanos)), c.esperado);
}

// The fraction loses its trailing zeros and disappears when it is zero: 120000000 ns gives .12,
// while 1 ns needs all nine digits. The leap day is in 2000, a century year that is leap because
// 400 divides it.
INSTANTIATE_TEST_SUITE_P(
    Casos, FormatoRFC3339Test,
    testing::Values(CasoFormato{"Epoch", 0, 0, "1970-01-01T00:00:00Z"},
                    CasoFormato{"WholeSecond", 1714568645, 0, "2024-05-01T13:04:05Z"},
                    CasoFormato{"HalfSecond", 1714568645, 500000000, "2024-05-01T13:04:05.5Z"},
                    CasoFormato{"TrailingZerosTrimmed", 1714568645, 120000000, "2024-05-01T13:04:05.12Z"},
                    CasoFormato{"OneNanosecond", 1714568645, 1, "2024-05-01T13:04:05.000000001Z"},
                    CasoFormato{"NineDigits", 1714568645, 123456789, "2024-05-01T13:04:05.123456789Z"},
                    CasoFormato{"LeapDay", 951782400, 0, "2000-02-29T00:00:00Z"},
                    CasoFormato{"SecondBeforeEpoch", -1, 0, "1969-12-31T23:59:59Z"},
                    CasoFormato{"NanosecondBeforeEpoch", 0, -1, "1969-12-31T23:59:59.999999999Z"},
                    CasoFormato{"LastSecondOfYear9999", 253402300799, 0, "9999-12-31T23:59:59Z"}),
    [](const testing::TestParamInfo<CasoFormato>& i) { return i.param.nombre; });

TEST(ParsearRFC3339Test, ReadsOffsetsAndFractions) {
  struct Caso {
    std::string texto;
    std::string utc;
  };
  // The offset is subtracted to reach UTC: 10:04:05-03:00 is 13:04:05Z, and 00:30 at +01:00 falls
  // on the previous day, here also the previous month. A tenth fraction digit is accepted but has
  // no place in the nanoseconds.
  for (const Caso& c :
       {Caso{"2024-05-01T13:04:05Z", "2024-05-01T13:04:05Z"}, Caso{"2024-05-01T13:04:05.5Z", "2024-05-01T13:04:05.5Z"},
        Caso{"2024-05-01T10:04:05-03:00", "2024-05-01T13:04:05Z"},
        Caso{"2024-05-01T00:30:00+01:00", "2024-04-30T23:30:00Z"},
        Caso{"2024-05-01T13:04:05.1234567891Z", "2024-05-01T13:04:05.123456789Z"},
        Caso{"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"}}) {
    auto [instante, err] = ParsearRFC3339(c.texto);
    ASSERT_FALSE(err) << c.texto << ": " << err.Mensaje();
    EXPECT_EQ(FormatearRFC3339(instante), c.utc) << c.texto;
  }
}

TEST(ParsearRFC3339Test, RejectsMalformedText) {
  // Besides broken shapes, this holds well-formed text with impossible values: month 13, 29
  // February in a common year, hour 24. A zone is required, an offset needs its colon, a point
  // needs digits after it, and nothing may follow the zone.
  for (const char* texto :
       {"", "2024-05-01", "2024-05-01T13:04:05", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z",
        "2024-05-01T13:04:05.Z", "2024-05-01T13:04:05+0300", "2024-05-01T13:04:05Zjunk", "2024/05/01T13:04:05Z"}) {
    EXPECT_TRUE(ParsearRFC3339(texto).error) << texto;
  }
}

TEST(CivilTest, RoundTripsAcrossTheWholeRange) {
  // The first and last values are 0001-01-01 and 9999-12-31; 59 is 1 March 1970, just after a
  // February of 28 days, and 11016 is 29 February 2000.
  for (std::int64_t dias : {-719162LL, -1LL, 0LL, 59LL, 11016LL, 19844LL, 2932896LL}) {
    // 3661 seconds is 01:01:01, so losing the hour, the minute or the second would change the
    // total.
    const FechaHora f = CivilDesdeUnix(dias * 86400 + 3661);
    auto [i, err] = InstanteDesdeCivil(f);
    ASSERT_FALSE(err);
    EXPECT_EQ(i.unix, dias * 86400 + 3661);
  }
}

}  // namespace
}  // namespace base
