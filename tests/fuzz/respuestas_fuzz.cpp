// libFuzzer targets: the server's answers to the four calls, through the real client and a
// fake HTTP client. An input is an answer: its first line may give the status ("422\n"),
// otherwise it is 200; the rest is the body. CORVIALTEX_FUZZ_LLAMADA picks the call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/client.h"
#include "comun.h"

namespace {

// Gives the same prepared answer to any request, using only its body limit. cuerpo is a view of
// the fuzzer's input, good for the current run alone, so it has to be set again before each call.
class HttpFuzz final : public plataforma::ClienteHttp {
 public:
  base::Resultado<plataforma::RespuestaHttp> Hacer(const plataforma::PedidoHttp& pedido,
                                                   std::stop_token /*cancelar*/) override {
    plataforma::RespuestaHttp r;
    r.estado = estado;
    // Keeps the body within the limit and reports the cut: with a limit of 10, a body of 12 bytes
    // arrives as its first 10, marked truncated.
    r.cuerpo = std::string(cuerpo.substr(0, pedido.maxCuerpo));
    r.cuerpoTruncado = cuerpo.size() > pedido.maxCuerpo;
    return {std::move(r), {}};
  }
  int estado = 200;
  std::string_view cuerpo;
};

bool Exito(int estado) { return estado >= 200 && estado <= 299; }

// The token of the link is made around the marker too: no error may quote it either.
const std::string kToken = "tok-" + std::string(fuzz::kMarca);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  static const auto http = std::make_shared<HttpFuzz>();
  static const client::Client cli = client::Client::New(http, "http://127.0.0.1:9/api", "0.7.0");
  std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
  // The HTTP client and cli outlive each run, so the status of the previous input has to be
  // cleared.
  http->estado = 200;
  // "422\nabc" gives status 422 and body "abc". A line that is empty, longer than three characters
  // or not all digits stays in the body, and so does an input without a line break, because npos
  // is above 3.
  if (const std::size_t salto = entrada.find('\n'); salto >= 1 && salto <= 3) {
    int estado = 0;
    bool digitos = true;
    for (const char c : entrada.substr(0, salto)) {
      digitos = digitos && c >= '0' && c <= '9';
      estado = estado * 10 + (c - '0');
    }
    if (digitos) {
      http->estado = estado;
      entrada.remove_prefix(salto + 1);
    }
  }
  http->cuerpo = entrada;
  const int estado = http->estado;
  base::Error err;

#if CORVIALTEX_FUZZ_LLAMADA == 0
  auto [r, e] = cli.Vincular("COD-1", "{}");
  err = e;
  if (!err) fuzz::Exigir(Exito(estado) && !r.Token.empty(), "un vínculo sin token o sin éxito");
  if (estado == 400 || estado == 401 || estado == 404) {
    fuzz::Exigir(err.Mensaje() == "código inválido o vencido: genera uno nuevo en Corvialtex", "código");
  }
#elif CORVIALTEX_FUZZ_LLAMADA == 1
  [[maybe_unused]] auto [r, e] = cli.EnviarReporte(kToken, "{}");
  err = e;
  // Compared with == so that it holds both ways: these statuses must give ErrRechazado, and no
  // other status may.
  fuzz::Exigir(base::Is(err, client::ErrRechazado) == (estado == 400 || estado == 413 || estado == 422), "rechazo");
  fuzz::Exigir(base::Is(err, client::ErrRevocado) == (estado == 401 || estado == 403), "revocación");
  if (!err) fuzz::Exigir(Exito(estado), "un reporte aceptado sin éxito");
#elif CORVIALTEX_FUZZ_LLAMADA == 2
  err = cli.InformarSoporte(kToken, {true, "ACTIVO", "123 456 789", "", "1.4.9"});
  // Success must follow from the status alone, whatever the body holds.
  fuzz::Exigir(!err == Exito(estado), "el cuerpo de un estado de soporte no cuenta");
  fuzz::Exigir(base::Is(err, client::ErrRevocado) == (estado == 401 || estado == 403), "revocación");
  fuzz::Exigir(base::Is(err, client::ErrSinPedidos) == (estado == 404), "sin pedidos");
#elif CORVIALTEX_FUZZ_LLAMADA == 3
  auto [r, e] = cli.EsperarPedido({}, kToken);
  err = e;
  fuzz::Exigir(base::Is(err, client::ErrRevocado) == (estado == 401 || estado == 403), "revocación");
  fuzz::Exigir(base::Is(err, client::ErrSinPedidos) == (estado == 404), "sin pedidos");
  // An empty body may not pass as a request, even with a status of success.
  if (!err) fuzz::Exigir(Exito(estado) && !entrada.empty(), "un pedido sin éxito o sin cuerpo");
#else
#error "CORVIALTEX_FUZZ_LLAMADA: 0 vincular, 1 reporte, 2 soporte, 3 pedido"
#endif

  fuzz::SinMarca(err);
  // Measured against the body without its status line, which is the text the client was given.
  fuzz::ByteDentro(err, entrada.size());
  return 0;
}
