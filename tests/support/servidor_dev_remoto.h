// The development server that CTest started, driven from the test's process through its
// /control/ calls (tools/servidor_dev), over the platform's own HTTP client and never through
// a proxy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/formato.h"
#include "plataforma/http.h"
#include "support/pares.h"

namespace pruebas {

class ServidorDevRemoto {
 public:
  // base: the server without "/api".
  ServidorDevRemoto(std::shared_ptr<plataforma::ClienteHttp> http, std::string base)
      : http_(std::move(http)), base_(std::move(base)) {}

  // One control call ("agente?agenteId=...&token=...", "revocar?token=...", "recibidos"...);
  // a failure or an answer other than 200 fails the test. Returns the answer's body.
  std::string Control(const std::string& consulta) const {
    plataforma::PedidoHttp p;
    p.metodo = "POST";
    p.url = base_ + "/control/" + consulta;
    p.usarProxy = false;
    auto [r, err] = http_->Hacer(p, {});
    EXPECT_FALSE(err) << consulta << ": " << err.Mensaje();
    EXPECT_EQ(r.estado, 200) << consulta << ": " << r.cuerpo;
    return r.cuerpo;
  }
  // The next answer to that token's long poll (a held one included).
  void Pedido(std::string_view token, std::string_view json, int estado = 200) const {
    Control(base::Sprintf("pedido?token=%s&estado=%d&json=%s", token, estado, CodificarUrl(json)));
  }
  // Every request the server has received, oldest first.
  nlohmann::json Recibidos() const { return nlohmann::json::parse(Control("recibidos")); }

  static std::string CodificarUrl(std::string_view texto) {
    std::string r;
    for (const unsigned char c : texto) {
      if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
        r += static_cast<char>(c);
      } else {
        r += base::Sprintf("%%%02x", static_cast<int>(c));
      }
    }
    return r;
  }

 private:
  std::shared_ptr<plataforma::ClienteHttp> http_;
  std::string base_;
};

// The report files the server CTest started kept for an agent, oldest first.
inline std::vector<std::filesystem::path> ReportesServidorDev(std::string_view agenteId) {
  std::vector<std::filesystem::path> r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(DirPar("servidor_dev") / "reportes" / agenteId, ec))
    r.push_back(e.path());
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace pruebas
