/*
 * Checks a request before it is sent: method, then URL, then headers, stopping at the first fault.
 * An empty error means the request passed.
 */
#include "plataforma/http.h"

#include "base/formato.h"
#include "base/texto.h"

namespace plataforma {

base::Error ValidarPedidoHttp(const PedidoHttp& pedido) {
  if (pedido.metodo.empty() || pedido.metodo.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    return base::Errorf("http: método no válido %q", pedido.metodo);
  }
  // Schemes compare without letter case: HTTPS://host is https://host.
  if (!base::EmpiezaSinMayusculasAscii(pedido.url, "http://") &&
      !base::EmpiezaSinMayusculasAscii(pedido.url, "https://")) {
    return base::Errorf("http: URL no válida %q", pedido.url);
  }
  // The length 5 is given so that the NUL belongs to the set; built from the literal alone, the
  // view would end before it.
  if (pedido.url.find_first_of(std::string_view(" \r\n\t\0", 5)) != std::string::npos) {
    return base::Errorf("http: URL no válida %q", pedido.url);
  }
  // An empty value passes, an empty name does not.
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
