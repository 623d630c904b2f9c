// What every ClienteHttp must do, tested against a real peer on loopback (tests/pares/http_peer.py).
// Each test binary includes this once, instantiates the suite with its implementation and defines
// PuertosParHttp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/texto.h"
#include "contratos/par_http.h"
#include "plataforma/http.h"
#include "support/bytes.h"

namespace contratos {

using FabricaClienteHttp = std::function<std::unique_ptr<plataforma::ClienteHttp>()>;

// An implementation under test: how to make one, and what it can tell.
struct ImplementacionHttp {
  FabricaClienteHttp nueva;
  // Whether a chunked body cut short inside a chunk sets cuerpoCortado. Some WinHTTP versions
  // (Wine's) take the connection closing there for the end of the body and cannot tell.
  bool veCorteTroceado = true;
};

// GoogleTest's messages show this, not the value's bytes.
inline void PrintTo(const ImplementacionHttp&, std::ostream* os) { *os << "cliente HTTP"; }

class ContratoClienteHttp : public testing::TestWithParam<ImplementacionHttp> {
 protected:
  void SetUp() override {
    puertos_ = PuertosParHttp();
    ASSERT_NE(puertos_.http, 0) << "the HTTP peer is not running";
    cliente_ = GetParam().nueva();
  }
  std::string Url(std::string_view ruta, bool seguro = false) const {
    return std::string(seguro ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(seguro ? puertos_.https : puertos_.http) + std::string(ruta);
  }
  base::Resultado<plataforma::RespuestaHttp> Hacer(plataforma::PedidoHttp pedido, std::stop_token t = {}) {
    pedido.usarProxy = false;
    return cliente_->Hacer(pedido, std::move(t));
  }
  static std::string Cabecera(const nlohmann::json& eco, std::string_view nombre) {
    for (const auto& par : eco["cabeceras"]) {
      if (base::IgualSinMayusculasAscii(par[0].get<std::string>(), nombre)) return par[1];
    }
    return "<ninguna>";
  }

  PuertosHttp puertos_;
  std::unique_ptr<plataforma::ClienteHttp> cliente_;
};

TEST_P(ContratoClienteHttp, PostSendsMethodHeadersAndExactBody) {
  const std::string cuerpo("gzip\0\x1f\x8b\xff datos", 15);
  plataforma::PedidoHttp p;
  p.metodo = "POST";
  p.url = Url("/eco");
  p.cabeceras = {{"Content-Type", "application/json"},
                 {"Content-Encoding", "gzip"},
                 {"User-Agent", "corvialtex-agent/0.7.0"},
                 {"Authorization", "Bearer abc"}};
  p.cuerpo = cuerpo;
  auto [r, err] = Hacer(p);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(r.estado, 200);
  const auto eco = nlohmann::json::parse(r.cuerpo);
  EXPECT_EQ(eco["metodo"], "POST");
  EXPECT_EQ(eco["ruta"], "/eco");
  EXPECT_EQ(pruebas::Hex(eco["cuerpoHex"].get<std::string>()), cuerpo);
  EXPECT_EQ(Cabecera(eco, "Content-Length"), "15");
  EXPECT_EQ(Cabecera(eco, "Content-Type"), "application/json");
  EXPECT_EQ(Cabecera(eco, "Content-Encoding"), "gzip");
  EXPECT_EQ(Cabecera(eco, "User-Agent"), "corvialtex-agent/0.7.0");
  EXPECT_EQ(Cabecera(eco, "Authorization"), "Bearer abc");
  bool tipoVisto = false;
  for (const auto& [nombre, valor] : r.cabeceras)
    tipoVisto |= (nombre == "Content-Type" && valor == "application/json");
  EXPECT_TRUE(tipoVisto) << "answer headers come back";
}

TEST_P(ContratoClienteHttp, GetWithoutBody) {
  plataforma::PedidoHttp p;
  p.url = Url("/eco");
  p.cabeceras = {{"Authorization", "Bearer "}};
  auto [r, err] = Hacer(p);
  ASSERT_FALSE(err) << err.Mensaje();
  const auto eco = nlohmann::json::parse(r.cuerpo);
  EXPECT_EQ(eco["metodo"], "GET");
  EXPECT_EQ(eco["cuerpoHex"], "");
}

TEST_P(ContratoClienteHttp, EveryStatusComesBackAsItIsAndRedirectsAreNotFollowed) {
  for (int estado : {201, 204, 400, 401, 403, 404, 413, 422, 500, 503}) {
    plataforma::PedidoHttp p;
    p.url = Url("/estado/" + std::to_string(estado));
    auto [r, err] = Hacer(p);
    ASSERT_FALSE(err) << estado << ": " << err.Mensaje();
    EXPECT_EQ(r.estado, estado);
  }
  plataforma::PedidoHttp p;
  p.url = Url("/redirigir");
  auto [r, err] = Hacer(p);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(r.estado, 302);
}

TEST_P(ContratoClienteHttp, BodyIsCutAtTheCap) {
  struct Caso {
    std::size_t enviado, maximo, recibido;
    bool truncado;
  };
  for (const Caso& c : {Caso{1000, 1000, 1000, false}, Caso{1001, 1000, 1000, true}, Caso{300000, 262144, 262144, true},
                        Caso{0, 10, 0, false}}) {
    plataforma::PedidoHttp p;
    p.url = Url("/grande/" + std::to_string(c.enviado));
    p.maxCuerpo = c.maximo;
    auto [r, err] = Hacer(p);
    ASSERT_FALSE(err) << c.enviado << ": " << err.Mensaje();
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo.size(), c.recibido) << c.enviado;
    EXPECT_EQ(r.cuerpoTruncado, c.truncado) << c.enviado;
    EXPECT_FALSE(r.cuerpoCortado) << c.enviado;  // all that was promised came
  }
}

// Once the status and the headers are in, an early end of the body no longer fails the
// request: what came is kept and the answer says it was cut.
TEST_P(ContratoClienteHttp, ABodyCutShortKeepsTheStatusAndWhatCame) {
  struct Caso {
    std::string ruta;
    bool seguro;
    std::size_t maximo;
    int estado;
    std::size_t recibido;
    bool cortado, truncado;
    bool troceado() const { return ruta.starts_with("/troceado/"); }
  };
  const std::vector<Caso> casos = {
      // Content-Length promises 100 bytes more than come.
      {"/corto/200/1000", false, 1 << 20, 200, 1000, true, false},
      {"/corto/401/20/agentes/reporte", false, 1 << 20, 401, 20, true, false},
      {"/corto/422/0", false, 1 << 20, 422, 0, true, false},
      {"/corto/403/300", true, 1 << 20, 403, 300, true, false},
      // Chunked: the second chunk promises more than comes.
      {"/troceado/200/1000", false, 1 << 20, 200, 1000, true, false},
      {"/troceado/403/10", false, 1 << 20, 403, 10, true, false},
      {"/troceado/401/64", true, 1 << 20, 401, 64, true, false},
      // The cap comes first: the rest is not read, so the cut is never met.
      {"/corto/200/5000", false, 1000, 200, 1000, false, true},
  };
  for (const Caso& c : casos) {
    plataforma::PedidoHttp p;
    p.metodo = "POST";
    p.url = Url(c.ruta, c.seguro);
    p.cuerpo = "{}";
    p.maxCuerpo = c.maximo;
    p.verificarTLS = false;
    p.limite = std::chrono::seconds(20);
    auto [r, err] = Hacer(p);
    ASSERT_FALSE(err) << c.ruta << ": " << err.Mensaje();
    EXPECT_EQ(r.estado, c.estado) << c.ruta;
    EXPECT_EQ(r.cuerpo, std::string(c.recibido, 'x')) << c.ruta;
    if (!c.troceado() || GetParam().veCorteTroceado) EXPECT_EQ(r.cuerpoCortado, c.cortado) << c.ruta;
    EXPECT_EQ(r.cuerpoTruncado, c.truncado) << c.ruta;
  }
}

// The time limit passing while the body comes is a failure after the headers too.
TEST_P(ContratoClienteHttp, TheTimeLimitWhileTheBodyComesCutsItShort) {
  plataforma::PedidoHttp p;
  p.url = Url("/goteo/300");
  p.limite = std::chrono::milliseconds(1500);
  auto [r, err] = Hacer(p);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, std::string(300, 'x'));
  EXPECT_TRUE(r.cuerpoCortado);
}

TEST_P(ContratoClienteHttp, OverallTimeLimit) {
  plataforma::PedidoHttp p;
  p.url = Url("/lento/5000");
  p.limite = std::chrono::milliseconds(300);
  auto [r, err] = Hacer(p);
  EXPECT_TRUE(base::Is(err, plataforma::ErrHttpTiempoAgotado)) << err.Mensaje();
}

TEST_P(ContratoClienteHttp, CancellationEndsAWaitThatWouldLastAMinute) {
  std::stop_source fuente;
  std::jthread cancelar([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fuente.request_stop();
  });
  plataforma::PedidoHttp p;
  p.url = Url("/mudo");
  p.limite = std::chrono::seconds(60);
  auto [r, err] = Hacer(p, fuente.get_token());
  EXPECT_TRUE(base::Is(err, plataforma::ErrHttpCancelado)) << err.Mensaje();

  std::stop_source yaCancelado;
  yaCancelado.request_stop();
  EXPECT_TRUE(base::Is(Hacer(p, yaCancelado.get_token()).error, plataforma::ErrHttpCancelado));

  // Also while the body comes: the caller gave up on the answer.
  std::stop_source enElCuerpo;
  std::jthread cancelarCuerpo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    enElCuerpo.request_stop();
  });
  p.url = Url("/goteo/300");
  EXPECT_TRUE(base::Is(Hacer(p, enElCuerpo.get_token()).error, plataforma::ErrHttpCancelado));
}

TEST_P(ContratoClienteHttp, SchemesInAnyLetterCase) {
  for (const auto& [esquema, seguro] :
       std::vector<std::pair<std::string, bool>>{{"HTTP", false}, {"Http", false}, {"HTTPS", true}, {"hTtPs", true}}) {
    plataforma::PedidoHttp p;
    p.url = esquema + "://127.0.0.1:" + std::to_string(seguro ? puertos_.https : puertos_.http) + "/eco";
    p.verificarTLS = false;
    p.limite = std::chrono::seconds(10);
    auto [r, err] = Hacer(p);
    ASSERT_FALSE(err) << p.url << ": " << err.Mensaje();
    EXPECT_EQ(r.estado, 200) << p.url;
    EXPECT_EQ(nlohmann::json::parse(r.cuerpo)["ruta"], "/eco") << p.url;
  }
}

TEST_P(ContratoClienteHttp, CertificatesAreCheckedUnlessTurnedOff) {
  plataforma::PedidoHttp p;
  p.url = Url("/estado/200", true);
  p.limite = std::chrono::seconds(10);
  auto [r1, err1] = Hacer(p);
  EXPECT_TRUE(err1) << "a self-signed certificate must be refused";
  p.verificarTLS = false;
  auto [r2, err2] = Hacer(p);
  ASSERT_FALSE(err2) << err2.Mensaje();
  EXPECT_EQ(r2.estado, 200);
}

// A connection made without checking the certificate is never lent to a request that checks it.
TEST_P(ContratoClienteHttp, AnUncheckedConnectionIsNotReusedByACheckedRequest) {
  plataforma::PedidoHttp p;
  p.url = Url("/eco", true);
  p.limite = std::chrono::seconds(10);
  p.verificarTLS = false;
  auto [r, err] = Hacer(p);
  ASSERT_FALSE(err) << err.Mensaje();
  p.verificarTLS = true;
  EXPECT_TRUE(Hacer(p).error) << "the self-signed certificate must still be refused";
}

TEST_P(ContratoClienteHttp, TransportFailuresNameTheRequestButNeverAHeaderValue) {
  // A port just released by the peer's neighbour is very likely closed; 1 is never served.
  plataforma::PedidoHttp p;
  p.metodo = "POST";
  p.url = "http://127.0.0.1:1/agentes/reporte";
  p.cabeceras = {{"Authorization", "Bearer secreto-123"}};
  auto [r, err] = Hacer(p);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Mensaje().find("POST http://127.0.0.1:1/agentes/reporte"), std::string::npos) << err.Mensaje();
  EXPECT_EQ(err.Mensaje().find("secreto-123"), std::string::npos);

  p.url = Url("/eco");
  p.cabeceras = {{"Authorization", "Bearer secreto-123\r\nX-Inyectada: 1"}};
  auto [r2, err2] = Hacer(p);
  ASSERT_TRUE(err2) << "a header value with a line break is refused";
  EXPECT_EQ(err2.Mensaje().find("secreto-123"), std::string::npos) << err2.Mensaje();
}

// What a receiver is handed: the beginning once, before any piece, and every byte.
struct Recibido {
  int comienzos = 0;
  int estado = 0;
  std::int64_t largo = -2;
  std::string cuerpo;
  bool piezaAntesDelComienzo = false;
  plataforma::ReceptorHttp Receptor() {
    return {[this](int e, std::int64_t l) {
              ++comienzos;
              estado = e;
              largo = l;
              return base::Error();
            },
            [this](std::string_view trozo) {
              piezaAntesDelComienzo = piezaAntesDelComienzo || comienzos == 0;
              cuerpo += trozo;
              return base::Error();
            }};
  }
};

// A download's body streams to its receiver, with or without an announced length, after
// redirects when they are to be followed; the answer keeps no body of its own.
TEST_P(ContratoClienteHttp, AStreamedBodyArrivesWholeAfterItsBeginning) {
  struct Caso {
    const char* ruta;
    bool seguir;
    int estado;
    std::int64_t largo;
    std::string cuerpo;
  };
  const Caso casos[] = {
      {"/grande/300000", false, 200, 300000, std::string(300000, 'x')},
      {"/sinlargo/300000", false, 200, -1, std::string(300000, 'x')},
      {"/saltos/3/grande/1000", true, 200, 1000, std::string(1000, 'x')},
      {"/saltos/1/grande/1000", false, 302, 0, ""},
      {"/estado/404", true, 404, 10, "estado 404"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ruta);
    Recibido recibido;
    plataforma::ReceptorHttp receptor = recibido.Receptor();
    plataforma::PedidoHttp p;
    p.url = Url(c.ruta);
    p.seguirRedirecciones = c.seguir;
    p.receptor = &receptor;
    p.maxCuerpo = 10;  // does not apply to a streamed body
    auto [r, err] = Hacer(p);
    ASSERT_FALSE(err) << err.Mensaje();
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(recibido.comienzos, 1);
    EXPECT_EQ(recibido.estado, c.estado);
    EXPECT_EQ(recibido.largo, c.largo);
    EXPECT_FALSE(recibido.piezaAntesDelComienzo);
    EXPECT_EQ(recibido.cuerpo, c.cuerpo);
    EXPECT_EQ(r.cuerpo, "");
    EXPECT_FALSE(r.cuerpoCortado);
  }
}

// The receiver decides: an error it returns stops the transfer and is the request's error,
// the very same value; a body cut short still comes back as such.
TEST_P(ContratoClienteHttp, AStreamedTransferStopsAtTheReceiversErrorOrComesBackCut) {
  const base::Error rechazo = base::NewError("respondió 404");
  plataforma::ReceptorHttp alComienzo{[&](int, std::int64_t) { return rechazo; }, nullptr};
  plataforma::PedidoHttp p;
  p.url = Url("/estado/404");
  p.receptor = &alComienzo;
  EXPECT_TRUE(Hacer(p).error.MismoQue(rechazo));

  std::size_t bytes = 0;
  const base::Error lleno = base::NewError("disco lleno");
  plataforma::ReceptorHttp alEscribir{nullptr, [&](std::string_view trozo) {
                                        bytes += trozo.size();
                                        return lleno;
                                      }};
  p.url = Url("/grande/10000000");
  p.receptor = &alEscribir;
  EXPECT_TRUE(Hacer(p).error.MismoQue(lleno));
  EXPECT_LT(bytes, 10000000U) << "the transfer went on after the error";

  Recibido recibido;
  plataforma::ReceptorHttp receptor = recibido.Receptor();
  p.url = Url("/corto/200/5000");
  p.receptor = &receptor;
  auto [r, err] = Hacer(p);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(r.cuerpoCortado);
  EXPECT_EQ(recibido.cuerpo, std::string(5000, 'x'));
  EXPECT_EQ(recibido.largo, 5100);
}

}  // namespace contratos
