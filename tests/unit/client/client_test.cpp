#include "client/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "client/gzip.h"
#include "collector/reporte.h"
#include "contratos/par_http.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"
#include "support/http_prueba.h"

namespace client {
namespace {

constexpr const char* kToken = "secreto-del-agente-123";

struct ClientTest : ::testing::Test {
  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta(), std::chrono::milliseconds(300)}};
  Client cli = Client::New(pruebas::NuevoHttp(), "", "0.7.0");

  void SetUp() override {
    ASSERT_FALSE(servidor.Iniciar());
    cli = Client::New(pruebas::NuevoHttp(), servidor.Url(), "0.7.0");
    servidor.AgregarAgente({"7", kToken, "", 0, std::nullopt, false, {}});
    servidor.AgregarCodigo("COD-1", "Info Ramos", 600);
  }
  void Forzar(const char* llamada, int estado, std::string cuerpo = "") {
    servidor.Forzar(llamada, {estado, std::move(cuerpo), std::chrono::milliseconds(0), -1});
  }
  // Every error of the client keeps the token out of its text.
  static void SinToken(const base::Error& e) { EXPECT_EQ(e.Mensaje().find(kToken), std::string::npos) << e.Mensaje(); }
};

struct Caso {
  int estado;
  std::string cuerpo;
  std::string error;  // expected text; empty: success
};

TEST_F(ClientTest, EnrollmentStatusMapping) {
  const std::vector<Caso> casos = {
      {400, "", "código inválido o vencido: genera uno nuevo en Corvialtex"},
      {401, "", "código inválido o vencido: genera uno nuevo en Corvialtex"},
      {404, "", "código inválido o vencido: genera uno nuevo en Corvialtex"},
      {403, "", "el servidor respondió 403"},
      {500, "{\"token\": \"x\"}", "el servidor respondió 500"},
      {302, "", "el servidor respondió 302"},
      {200, "", "el servidor no devolvió un token"},
      {201, "{\"agenteId\": \"1\"}", "el servidor no devolvió un token"},
      {200, "{\"token\": \"\"}", "el servidor no devolvió un token"},
      {200, "{\"token\": 5}", "respuesta inválida del servidor: "},
      {200, "<html>", "respuesta inválida del servidor: "},
      {299, "{\"token\": \"t\", \"agenteId\": \"9\", \"otra\": [1]}", ""},
  };
  for (const Caso& c : casos) {
    Forzar("vincular", c.estado, c.cuerpo);
    auto [r, err] = cli.Vincular("COD-1", "{}");
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.estado << " " << err.Mensaje();
      EXPECT_EQ(r.Token, "t");
      EXPECT_EQ(r.AgenteID, "9");
    } else {
      EXPECT_TRUE(err.Mensaje().starts_with(c.error)) << c.estado << " " << c.cuerpo << ": " << err.Mensaje();
    }
  }
}

TEST_F(ClientTest, EnrollmentAgainstTheServerHandsOutALink) {
  collector::Reporte reporte;
  reporte.Version = 1;
  reporte.AgenteVersion = "0.7.0";
  auto [json, errJson] = base::CodificarJSON(collector::AJson(reporte), base::EstiloJSON::Compacto);
  ASSERT_FALSE(errJson);
  auto [r, err] = cli.Vincular("COD-1", json);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_FALSE(r.AgenteID.empty());
  EXPECT_EQ(r.Token.size(), 64U);
  EXPECT_EQ(r.Empresa, "Info Ramos");
  EXPECT_EQ(r.IntervaloSegundos, 600);
  const auto recibidos = servidor.Recibidos();
  ASSERT_FALSE(recibidos.empty());
  const servidor_dev::Recibido& pedido = recibidos.back();
  EXPECT_EQ(pedido.ruta, "/api/agentes/vincular");
  // No token on enrollment; the body starts with the code, then the report.
  EXPECT_EQ(pedido.cabeceras.count("Authorization"), 0U);
  EXPECT_TRUE(pedido.cuerpo.starts_with(R"({"codigo":"COD-1","reporte":{"version":1,"agenteVersion":"0.7.0")"))
      << pedido.cuerpo;

  auto [r2, err2] = cli.Vincular("OTRO", json);
  EXPECT_EQ(err2.Mensaje(), "código inválido o vencido: genera uno nuevo en Corvialtex");

  // A company name that would forge a line or drive the console arrives as text.
  servidor.AgregarCodigo("COD-2", "Info\r\nOK\x1b[2J Ramos", 600);
  auto [r3, err3] = cli.Vincular("COD-2", json);
  ASSERT_FALSE(err3) << err3.Mensaje();
  EXPECT_EQ(r3.Empresa, "Info  OK [2J Ramos");
}

TEST_F(ClientTest, ReportStatusMapping) {
  const std::vector<Caso> casos = {
      {400, "", "el servidor rechazó el reporte (400)"},
      {413, "", "el servidor rechazó el reporte (413)"},
      {422, "{\"error\": \"x\"}", "el servidor rechazó el reporte (422)"},
      {401, "", "el token del agente fue revocado"},
      {403, "", "el token del agente fue revocado"},
      {404, "", "el servidor respondió 404"},
      {500, "", "el servidor respondió 500"},
      {503, "{}", "el servidor respondió 503"},
      {301, "", "el servidor respondió 301"},
      {200, "{\"intervaloSegundos\": \"60\"}", "respuesta inválida del servidor: "},
      {200, "{\"continuo\": 1}", "respuesta inválida del servidor: "},
      {200, "{roto", "respuesta inválida del servidor: "},
      {200, "", ""},
      {204, "", ""},
  };
  for (const Caso& c : casos) {
    Forzar("reporte", c.estado, c.cuerpo);
    auto [r, err] = cli.EnviarReporte(kToken, R"({"tomadoEn":"x"})");
    SinToken(err);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.estado << " " << err.Mensaje();
      EXPECT_EQ(r.IntervaloSegundos, 0);
      EXPECT_FALSE(r.Continuo.has_value());
      continue;
    }
    EXPECT_TRUE(err.Mensaje().starts_with(c.error)) << c.estado << ": " << err.Mensaje();
    EXPECT_EQ(base::Is(err, ErrRechazado), c.estado == 400 || c.estado == 413 || c.estado == 422) << c.estado;
    EXPECT_EQ(base::Is(err, ErrRevocado), c.estado == 401 || c.estado == 403) << c.estado;
  }
}

TEST_F(ClientTest, ReportAnswerCarriesIntervalAndMode) {
  Forzar("reporte", 200, R"({"intervaloSegundos": 300, "continuo": false, "nuevo": {}})");
  auto [r, err] = cli.EnviarReporte(kToken, "{}");
  ASSERT_FALSE(err);
  EXPECT_EQ(r.IntervaloSegundos, 300);
  EXPECT_EQ(r.Continuo, std::optional<bool>(false));
  Forzar("reporte", 200, R"({"continuo": null})");
  EXPECT_FALSE(cli.EnviarReporte(kToken, "{}").valor.Continuo.has_value());
}

TEST_F(ClientTest, PostsCarryTheHeadersAndAGzipBody) {
  // Trailing "/" of the base URL make no difference.
  const Client barras = Client::New(pruebas::NuevoHttp(), servidor.Url() + "///", "0.7.0");
  const std::string reporte = R"({"tomadoEn":"2025-03-14T09:30:15Z","equipo":{"hostname":"PC-ñ"}})";
  auto [r, err] = barras.EnviarReporte(kToken, reporte);
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(barras.InformarSoporte(kToken, {true, "ACTIVO", "123 456 789", "", "1.4.9"}));
  (void)barras.InformarSoporte("", {false, "", "", "", ""});

  const auto recibidos = servidor.Recibidos();
  ASSERT_EQ(recibidos.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& p = recibidos[i];
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.cabeceras.find("Content-Type")->second, "application/json");
    EXPECT_EQ(p.cabeceras.find("Content-Encoding")->second, "gzip");
    EXPECT_EQ(p.cabeceras.find("User-Agent")->second, "corvialtex-agent/0.7.0");
  }
  EXPECT_EQ(recibidos[0].ruta, "/api/agentes/reporte");
  EXPECT_EQ(recibidos[0].cuerpo, reporte);
  EXPECT_EQ(recibidos[0].cabeceras.find("Authorization")->second, std::string("Bearer ") + kToken);
  EXPECT_EQ(recibidos[1].ruta, "/api/agentes/soporte-remoto");
  EXPECT_EQ(recibidos[1].cuerpo, R"({"permitido":true,"estado":"ACTIVO","id":"123 456 789","version":"1.4.9"})");
  // An empty token sends no Authorization at all.
  EXPECT_EQ(recibidos[2].cuerpo, R"({"permitido":false})");
  EXPECT_EQ(recibidos[2].cabeceras.count("Authorization"), 0U);
}

TEST_F(ClientTest, SupportStateStatusMapping) {
  const std::vector<Caso> casos = {
      {401, "", "el token del agente fue revocado"}, {403, "", "el token del agente fue revocado"},
      {404, "", "el servidor no atiende pedidos"},   {500, "", "el servidor respondió 500"},
      {422, "", "el servidor respondió 422"},        {200, "no es json", ""},
  };
  for (const Caso& c : casos) {
    Forzar("soporte-remoto", c.estado, c.cuerpo);
    const base::Error err = cli.InformarSoporte(kToken, {true, "INACTIVO", "", "", ""});
    SinToken(err);
    EXPECT_EQ(err.Mensaje(), c.error) << c.estado;
  }
  EXPECT_TRUE(base::Is(
      [&] {
        Forzar("soporte-remoto", 404);
        return cli.InformarSoporte(kToken, {true, "", "", "", ""});
      }(),
      ErrSinPedidos));
}

TEST_F(ClientTest, LongPollStatusMapping) {
  const std::vector<Caso> casos = {
      {401, "", "el token del agente fue revocado"},
      {403, "", "el token del agente fue revocado"},
      {404, "", "el servidor no atiende pedidos"},
      {500, "", "el servidor respondió 500"},
      {204, "", "respuesta inválida del servidor: "},
      {200, "", "respuesta inválida del servidor: "},
      {200, R"({"intervaloSegundos": "60"})", "respuesta inválida del servidor: "},
      {200, R"({"soporteRemoto": {"restanteSegundos": 1.5}})", "respuesta inválida del servidor: "},
      {200, R"({"soporteRemoto": []})", "respuesta inválida del servidor: "},
      {200, R"({"reportar": true})", ""},
  };
  for (const Caso& c : casos) {
    Forzar("pedido", c.estado, c.cuerpo);
    auto [r, err] = cli.EsperarPedido({}, kToken);
    SinToken(err);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.Mensaje();
      EXPECT_TRUE(r.Reportar);
      EXPECT_FALSE(r.Continuo);  // a missing key is on demand
      continue;
    }
    EXPECT_TRUE(err.Mensaje().starts_with(c.error)) << c.estado << " " << c.cuerpo << ": " << err.Mensaje();
    EXPECT_EQ(base::Is(err, ErrRevocado), c.estado == 401 || c.estado == 403);
    EXPECT_EQ(base::Is(err, ErrSinPedidos), c.estado == 404);
  }
}

TEST_F(ClientTest, LongPollGetsTheServersRequest) {
  servidor.EncolarPedido(kToken, R"({"reportar": false, "continuo": true, "intervaloSegundos": 120,
      "soporteRemoto": {"restanteSegundos": 3600, "host": "rd.x.com", "key": "K="}})");
  auto [r, err] = cli.EsperarPedido({}, kToken);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(r.Continuo);
  EXPECT_EQ(r.IntervaloSegundos, 120);
  ASSERT_TRUE(r.SoporteRemoto.has_value());
  EXPECT_EQ(r.SoporteRemoto->RestanteSegundos, std::optional<std::int64_t>(3600));
  EXPECT_EQ(r.SoporteRemoto->Host, "rd.x.com");
  EXPECT_EQ(r.SoporteRemoto->Key, "K=");

  servidor.EncolarPedido(kToken, R"({"continuo": true, "soporteRemoto": {"restanteSegundos": null, "host": "h"}})");
  auto [r2, err2] = cli.EsperarPedido({}, kToken);
  ASSERT_FALSE(err2);
  EXPECT_FALSE(r2.SoporteRemoto->RestanteSegundos.has_value());

  // Without news the server answers after its hold with the link's mode.
  auto [r3, err3] = cli.EsperarPedido({}, kToken);
  ASSERT_FALSE(err3) << err3.Mensaje();
  EXPECT_FALSE(r3.Reportar);

  const auto recibidos = servidor.Recibidos();
  const auto& get = recibidos.back();
  EXPECT_EQ(get.metodo, "GET");
  EXPECT_EQ(get.ruta, "/api/agentes/pedido");
  EXPECT_EQ(get.cabeceras.find("User-Agent")->second, "corvialtex-agent/0.7.0");
  EXPECT_EQ(get.cabeceras.find("Authorization")->second, std::string("Bearer ") + kToken);
  EXPECT_EQ(get.cabeceras.count("Content-Encoding"), 0U);

  // The long poll sends "Bearer " even without a token (and the server refuses it).
  auto [r4, err4] = cli.EsperarPedido({}, "");
  EXPECT_TRUE(base::Is(err4, ErrRevocado));
  EXPECT_TRUE(servidor.Recibidos().back().cabeceras.find("Authorization")->second.starts_with("Bearer"));
}

TEST_F(ClientTest, OversizedAnswersAreCutAndThenInvalid) {
  // 1 MiB of a report answer, then more: what was read is parsed and fails.
  std::string grande = R"({"intervaloSegundos": 5, "relleno": ")" + std::string(std::size_t{1} << 20, 'a') + "\"}";
  Forzar("reporte", 200, grande);
  auto [r, err] = cli.EnviarReporte(kToken, "{}");
  EXPECT_TRUE(err.Mensaje().starts_with("respuesta inválida del servidor: ")) << err.Mensaje().substr(0, 200);
  // Just under the limit is read whole.
  std::string justo = R"({"intervaloSegundos": 5, "relleno": ")";
  justo += std::string(kMaxRespuesta - justo.size() - 2, 'a') + "\"}";
  Forzar("reporte", 200, justo);
  auto [r2, err2] = cli.EnviarReporte(kToken, "{}");
  EXPECT_FALSE(err2) << err2.Mensaje().substr(0, 200);
  EXPECT_EQ(r2.IntervaloSegundos, 5);
  // A long-poll answer is cut at 64 KiB.
  Forzar("pedido", 200, R"({"reportar": true, "x": ")" + std::string(70000, 'b') + "\"}");
  EXPECT_TRUE(cli.EsperarPedido({}, kToken).error.Mensaje().starts_with("respuesta inválida del servidor: "));
}

// Damaged answers that carry a token, as an enrollment answer does: the error says where and
// what kind of fault, never a piece of what was read.
TEST_F(ClientTest, MalformedAnswersAreNeverQuotedInTheError) {
  const std::string secreto = "S3CR3T-7f3a9c0e5b2d";
  struct Dano {
    std::string cuerpo;
    std::string falla;  // the error's end
  };
  const std::vector<Dano> danos = {
      {R"({"agenteId": "7", "token": "S3CR3T-7f3a)", "json: texto sin comillas de cierre (byte 39)"},
      {R"({"agenteId": "7", "token": "S3CR3T-7f3a\x9c0e5b2d"})", "json: escape no válido (byte 40)"},
      {"{\"agenteId\": \"7\", \"token\": \"S3CR3T-7f3a\xe9"
       "9c0e5b2d\"}",
       "json: UTF-8 no válido (byte 40)"},
      {"{\"agenteId\": \"7\", \"token\": \"S3CR3T-7f3a\n9c0e5b2d\"}",
       "json: carácter de control sin escapar (byte 39)"},
      {R"({"agenteId": "7", "token": "S3CR3T-7f3a9c0e5b2d", "intervaloSegundos": "S3CR3T"})",
       R"(json: el campo "intervaloSegundos" no es un entero sino un texto (byte 71))"},
      {R"({"agenteId": "7", "token": "S3CR3T-7f3a9c0e5b2d" "empresa": "x"})", "json: símbolo inesperado (byte 57)"},
      {R"({"soporteRemoto": {"host": "h", "key": "S3CR3T-7f3a9c0e5b2d", "restanteSegundos": 1e999}})",
       "json: número fuera de rango (byte 82)"},
      {R"({"soporteRemoto": {"host": "h", "key": S3CR3T-7f3a9c0e5b2d}})", "json: literal no válido (byte 39)"},
  };
  auto comprobar = [&](const base::Error& err, const std::string& esperado, const std::string& que) {
    EXPECT_EQ(err.Mensaje(), esperado) << que;
    for (const std::string_view trozo : {"S3CR", "3T-7", "7f3a", "9c0e", "5b2d"}) {
      EXPECT_EQ(err.Mensaje().find(trozo), std::string::npos) << que << ": " << err.Mensaje();
    }
  };
  for (const Dano& d : danos) {
    const std::string esperado = "respuesta inválida del servidor: " + d.falla;
    Forzar("vincular", 200, d.cuerpo);
    comprobar(cli.Vincular("COD-1", "{}").error, esperado, "vincular " + d.cuerpo);
    Forzar("reporte", 200, d.cuerpo);
    comprobar(cli.EnviarReporte(secreto, "{}").error, esperado, "reporte " + d.cuerpo);
    Forzar("pedido", 200, d.cuerpo);
    comprobar(cli.EsperarPedido({}, secreto).error, esperado, "pedido " + d.cuerpo);
    // The support-state answer is never read as a record; its statuses alone count.
    Forzar("soporte-remoto", 200, d.cuerpo);
    comprobar(cli.InformarSoporte(secreto, {true, "ACTIVO", "", "", ""}), "", "soporte " + d.cuerpo);
    Forzar("soporte-remoto", 500, d.cuerpo);
    comprobar(cli.InformarSoporte(secreto, {true, "ACTIVO", "", "", ""}), "el servidor respondió 500",
              "soporte " + d.cuerpo);
  }
}

TEST_F(ClientTest, ALongPollEndsAtOnceWhenCancelled) {
  servidor_dev::Servidor lento({0, tmp.ruta(), std::chrono::seconds(50)});
  ASSERT_FALSE(lento.Iniciar());
  lento.AgregarAgente({"7", kToken, "", 0, std::nullopt, false, {}});
  const Client c = Client::New(pruebas::NuevoHttp(), lento.Url(), "0.7.0");
  std::stop_source parar;
  const auto inicio = std::chrono::steady_clock::now();
  auto espera = std::async(std::launch::async, [&] { return c.EsperarPedido(parar.get_token(), kToken); });
  // Wait until the server holds the poll, then cancel.
  while (lento.Recibidos().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  parar.request_stop();
  auto [r, err] = espera.get();
  EXPECT_TRUE(base::Is(err, plataforma::ErrHttpCancelado)) << err.Mensaje();
  // Long before the server's 50-second hold would have answered.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(25));
  lento.Detener();
}

TEST_F(ClientTest, TransportFailuresComeBackUnchanged) {
  servidor_dev::Servidor apagado({0, tmp.ruta(), std::chrono::milliseconds(10)});
  ASSERT_FALSE(apagado.Iniciar());
  const std::string url = apagado.Url();
  apagado.Detener();
  const Client c = Client::New(pruebas::NuevoHttp(), url, "0.7.0");
  auto [r, err] = c.EnviarReporte(kToken, "{}");
  ASSERT_TRUE(err);
  SinToken(err);
  EXPECT_FALSE(base::Is(err, ErrRechazado));
  EXPECT_FALSE(base::Is(err, ErrRevocado));
  EXPECT_FALSE(err.Mensaje().starts_with("el servidor respondió"));
}

// A server whose answer is cut short after its status and headers: the status counts, so a
// revoked token ends the link and a refused report is not sent again. The peer answers every
// call under /corto/<status>/<bytes> and /troceado/<status>/<bytes> that way.
TEST(ClientCortadoTest, ACutAnswerIsMappedByItsStatus) {
  const contratos::PuertosHttp puertos = contratos::PuertosParHttp();
  ASSERT_NE(puertos.http, 0);
  struct Caso {
    std::string base;  // after the peer's address
    std::string llamada;
    std::string error;  // expected text; empty: success
  };
  const std::vector<Caso> casos = {
      {"/corto/401/20", "reporte", "el token del agente fue revocado"},
      {"/troceado/403/64", "reporte", "el token del agente fue revocado"},
      {"/corto/422/30", "reporte", "el servidor rechazó el reporte (422)"},
      {"/troceado/400/10", "reporte", "el servidor rechazó el reporte (400)"},
      {"/corto/200/0", "reporte", ""},  // nothing came: an answer without a body
      {"/corto/200/10", "reporte", "respuesta inválida del servidor: "},
      {"/corto/403/20", "soporte", "el token del agente fue revocado"},
      {"/troceado/404/20", "soporte", "el servidor no atiende pedidos"},
      {"/corto/401/20", "pedido", "el token del agente fue revocado"},
      {"/troceado/404/20", "pedido", "el servidor no atiende pedidos"},
  };
  for (const Caso& c : casos) {
    const Client cli =
        Client::New(pruebas::NuevoHttp(), "http://127.0.0.1:" + std::to_string(puertos.http) + c.base, "0.7.0");
    base::Error err;
    if (c.llamada == "reporte") err = cli.EnviarReporte(kToken, "{}").error;
    if (c.llamada == "soporte") err = cli.InformarSoporte(kToken, {true, "INACTIVO", "", "", ""});
    if (c.llamada == "pedido") err = cli.EsperarPedido({}, kToken).error;
    EXPECT_TRUE(err.Mensaje().starts_with(c.error) && (c.error.empty() == !err))
        << c.base << " " << c.llamada << ": " << err.Mensaje();
    EXPECT_EQ(base::Is(err, ErrRevocado), c.error == "el token del agente fue revocado") << c.base;
    EXPECT_EQ(base::Is(err, ErrRechazado), c.error.starts_with("el servidor rechazó")) << c.base;
  }
}

// Where a code and a token may be sent: https anywhere, plain http only on this machine.
TEST(ServidorTest, OnlyHttpsLeavesTheMachine) {
  struct Caso {
    const char* url;
    bool aceptado;
    bool sinCifrar;  // as "status" marks an existing link
  };
  for (const Caso& c : {
           Caso{"https://api.corvialtex.example/api", true, false},
           Caso{"HTTPS://API.example:8443/api/", true, false},
           Caso{"https://[2001:db8::1]:443/api", true, false},
           Caso{"http://127.0.0.1:8080/api", true, false},
           Caso{"http://127.45.3.9/api", true, false},
           Caso{"HTTP://LOCALHOST:9/api", true, false},
           Caso{"http://[::1]:9/api", true, false},
           Caso{"http://api.corvialtex.example/api", false, true},
           Caso{"http://192.0.2.10/api", false, true},
           Caso{"http://127.0.0.1.example/api", false, true},
           Caso{"http://127.0.0.1.5/api", false, true},
           Caso{"http://128.0.0.1/api", false, true},
           Caso{"http://[::ffff:192.0.2.10]/api", false, true},
           Caso{"http://127.0.0.1@192.0.2.10/api", false, true},
           Caso{"https://usuario:clave@api.example/api", false, false},
           Caso{"http://127.0.0.1\\@192.0.2.10/api", false, true},
           Caso{"ftp://api.example/api", false, false},
           Caso{"api.example/api", false, false},
           Caso{"https:///api", false, false},
       }) {
    SCOPED_TRACE(c.url);
    const base::Error err = ComprobarServidor(c.url);
    EXPECT_EQ(!err, c.aceptado) << err.Mensaje();
    EXPECT_EQ(SinCifrar(c.url), c.sinCifrar);
  }
  EXPECT_EQ(ComprobarServidor("http://192.0.2.10/api").Mensaje(),
            "el servidor \"http://192.0.2.10/api\" no usa https: el código y el token del equipo viajarían sin "
            "cifrar. Usa su dirección https://");
}

TEST(GzipTest, RoundTripAndDamagedInput) {
  const std::string texto = std::string(5000, 'x') + "ñandú <&>";
  auto [z, err] = Comprimir(texto);
  ASSERT_FALSE(err);
  ASSERT_GE(z.size(), 18U);
  EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x1fU);
  EXPECT_EQ(static_cast<unsigned char>(z[1]), 0x8bU);
  EXPECT_LT(z.size(), texto.size() / 10);
  EXPECT_EQ(Descomprimir(z).valor, texto);
  EXPECT_EQ(Descomprimir(Comprimir("").valor).valor, "");
  EXPECT_TRUE(Descomprimir(z.substr(0, z.size() - 5)).error);
  EXPECT_TRUE(Descomprimir("{\"no\": \"gzip\"}").error);
  EXPECT_TRUE(Descomprimir(z + "sobra").error);
  EXPECT_TRUE(Descomprimir(z, 100).error);
}

}  // namespace
}  // namespace client
