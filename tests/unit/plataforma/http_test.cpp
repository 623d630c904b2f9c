/*
 * Checks which addresses a request may carry before it is sent: http or https in any letter case,
 * followed by "://", with no blank before or inside.
 */
#include "plataforma/http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plataforma {
namespace {

TEST(ValidarPedidoHttpTest, SchemesCompareWithoutLetterCase) {
  struct Caso {
    std::string url;
    bool valida;
  };
  const std::vector<Caso> casos = {
      {"https://api.x.com/api", true},
      {"HTTPS://API.X.COM/api", true},
      {"Https://h", true},
      {"http://127.0.0.1:8080/api", true},
      {"HTTP://127.0.0.1:8080/api", true},
      {"hTTp://h/", true},
      {"ftp://h/", false},
      {"FTP://h/", false},
      {"HTTPS:/h", false},
      {"httpss://h", false},
      {"HTTP//h", false},
      {"", false},
      {" https://h", false},
      {"HTTPS://h/a b", false},
  };
  for (const Caso& c : casos) {
    PedidoHttp p;
    p.url = c.url;
    // The validator returns an error, so the negation turns "no error" into "valid" for the
    // comparison.
    EXPECT_EQ(!ValidarPedidoHttp(p), c.valida) << c.url;
  }
}

}  // namespace
}  // namespace plataforma
