// The development server holds the agent to the protocol: what it refuses, the agent must
// never send.
#include "servidor_dev.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/gzip.h"
#include "support/dir_temporal.h"
#include "support/http_prueba.h"

namespace servidor_dev {
namespace {

// Runs the server inside the test and talks to it over HTTP. The folder is declared before the
// server, so it is destroyed after it.
struct ServidorDevHostTest : ::testing::Test {
  pruebas::DirTemporal tmp;
  Servidor servidor{{0, tmp.ruta(), std::chrono::milliseconds(50)}};
  std::shared_ptr<plataforma::ClienteHttp> http = pruebas::NuevoHttp();

  // Leaves one linked agent, "1" with the token "tok", and one enrollment code, "COD", for the
  // tests to use.
  void SetUp() override {
    ASSERT_FALSE(servidor.Iniciar());
    servidor.AgregarAgente({"1", "tok", "", 0, std::nullopt, false, {}});
    servidor.AgregarCodigo("COD");
  }
  // Returns the HTTP status, so a refusal is a result to compare, while a failed exchange fails
  // the test. An empty token sends no Authorization header at all.
  int Post(const std::string& ruta, std::string cuerpo, bool gzip, const std::string& token = "tok",
           std::string* respuesta = nullptr) {
    plataforma::PedidoHttp p;
    p.metodo = "POST";
    p.url = servidor.Url() + ruta;
    p.cabeceras = {{"Content-Type", "application/json"}, {"User-Agent", "corvialtex-agent/0.7.0"}};
    if (gzip) {
      cuerpo = client::Comprimir(cuerpo).valor;
      p.cabeceras.emplace_back("Content-Encoding", "gzip");
    }
    if (!token.empty()) p.cabeceras.emplace_back("Authorization", "Bearer " + token);
    p.cuerpo = cuerpo;
    auto [r, err] = http->Hacer(p, {});
    EXPECT_FALSE(err) << err.Mensaje();
    if (respuesta != nullptr) *respuesta = r.cuerpo;
    return r.estado;
  }
};

TEST_F(ServidorDevHostTest, RefusesWhatTheProtocolForbids) {
  const std::string reporte = R"({"tomadoEn":"2025-01-01T00:00:00Z"})";
  EXPECT_EQ(Post("/agentes/reporte", reporte, true), 200);
  EXPECT_EQ(Post("/agentes/reporte", reporte, false), 400);  // not gzip
  EXPECT_EQ(Post("/agentes/reporte", reporte, true, ""), 401);
  EXPECT_EQ(Post("/agentes/reporte", reporte, true, "otro"), 401);
  EXPECT_EQ(Post("/agentes/reporte", "[1]", true), 422);
  // The next request is the one that got 200 at the start; only the revoked token makes it 401.
  servidor.Revocar("tok");
  EXPECT_EQ(Post("/agentes/reporte", reporte, true), 401);
  // Only the first request was kept: none of the refused ones left a report behind.
  EXPECT_EQ(servidor.Reportes("1").size(), 1U);
}

TEST_F(ServidorDevHostTest, EnrollmentWantsTheCodeFirstAndHandsOutAFreshLink) {
  // The same fields in the other order are refused, though the code is a good one.
  EXPECT_EQ(Post("/agentes/vincular", R"({"reporte":{},"codigo":"COD"})", true, ""), 400);
  EXPECT_EQ(Post("/agentes/vincular", R"({"codigo":"NO","reporte":{}})", true, ""), 404);
  std::string r1;
  std::string r2;
  // The code is not used up by the first enrollment.
  EXPECT_EQ(Post("/agentes/vincular", R"({"codigo":"COD","reporte":{}})", true, "", &r1), 200);
  EXPECT_EQ(Post("/agentes/vincular", R"({"codigo":"COD","reporte":{}})", true, "", &r2), 200);
  EXPECT_NE(r1, r2);
  // The first token is looked up after the second enrollment, which must not have replaced it.
  const auto token = nlohmann::json::parse(r1)["token"].get<std::string>();
  EXPECT_TRUE(servidor.BuscarAgente(token).has_value());
}

}  // namespace
}  // namespace servidor_dev
