#include "plataforma/http.h"

#include <algorithm>
#include <cctype>

#include "base/formato.h"

namespace plataforma {
namespace {

// Schemes compare without letter case: HTTPS://host is https://host.
bool EmpiezaCon(std::string_view texto, std::string_view prefijo) {
  return texto.size() >= prefijo.size() &&
         std::equal(prefijo.begin(), prefijo.end(), texto.begin(),
                    [](char p, char t) { return p == std::tolower(static_cast<unsigned char>(t)); });
}

}  // namespace

base::Error ValidarPedidoHttp(const PedidoHttp& pedido) {
  if (pedido.metodo.empty() || pedido.metodo.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    return base::Errorf("http: método no válido %q", pedido.metodo);
  }
  if (!EmpiezaCon(pedido.url, "http://") && !EmpiezaCon(pedido.url, "https://")) {
    return base::Errorf("http: URL no válida %q", pedido.url);
  }
  if (pedido.url.find_first_of(std::string_view(" \r\n\t\0", 5)) != std::string::npos) {
    return base::Errorf("http: URL no válida %q", pedido.url);
  }
  for (const auto& [nombre, valor] : pedido.cabeceras) {
    const bool nombreMalo =
        nombre.empty() || nombre.find_first_of(std::string_view(" :\r\n\0", 5)) != std::string::npos;
    // The value is never shown: it may be a token.
    if (nombreMalo || valor.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return base::Errorf("http: cabecera no válida %q", nombre);
    }
  }
  return {};
}

}  // namespace plataforma
