/*
 * Carries out one HTTP request per call with a client of its own, split from the URL into host and
 * path, and returns the status and a body cut to the size limit.
 */
#pragma once

#include <httplib.h>

#include <memory>
#include <regex>

#include "plataforma/http.h"

namespace pruebas {

// Temporary stand-in for the host HTTP client, over cpp-httplib.
class HttpPrueba final : public plataforma::ClienteHttp {
 public:
  base::Resultado<plataforma::RespuestaHttp> Hacer(const plataforma::PedidoHttp& p, std::stop_token cancelar) override {
    static const std::regex re(R"((https?://[^/]+)(/.*)?)");
    std::smatch m;
    if (!std::regex_match(p.url, m, re)) return {{}, base::NewError("url inválida")};
    httplib::Client cli(m[1].str());
    const auto seg = std::chrono::duration_cast<std::chrono::seconds>(p.limite).count();
    cli.set_read_timeout(seg, 0);
    cli.set_connection_timeout(seg, 0);
    // Declared after cli, so it is destroyed first, and the lambda cannot run on a destroyed
    // client.
    std::stop_callback cb(cancelar, [&cli] { cli.stop(); });
    httplib::Request req;
    req.method = p.metodo;
    req.path = m[2].matched ? m[2].str() : "/";
    for (const auto& [k, v] : p.cabeceras) req.headers.emplace(k, v);
    req.body = p.cuerpo;
    auto res = cli.send(req);
    // Checked before res, because a stopped request would otherwise be reported as a transport
    // error.
    if (cancelar.stop_requested()) return {{}, plataforma::ErrHttpCancelado};
    if (!res) return {{}, base::NewError("transporte: " + httplib::to_string(res.error()))};
    plataforma::RespuestaHttp r;
    r.estado = res->status;
    r.cuerpo = res->body.substr(0, p.maxCuerpo);
    // Compares the full size, so a body of exactly maxCuerpo bytes is not marked as cut.
    r.cuerpoTruncado = res->body.size() > p.maxCuerpo;
    return {std::move(r), {}};
  }
};

inline std::shared_ptr<plataforma::ClienteHttp> NuevoHttp() { return std::make_shared<HttpPrueba>(); }

}  // namespace pruebas
