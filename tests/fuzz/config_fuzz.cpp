// libFuzzer target: config.json as a damaged disk or an earlier version may leave it. What is
// read must be written back and read again to the very same file; a fault must not quote it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "comun.h"
#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
  auto [cfg, err] = config::Decodificar(entrada);
  if (err) {
    fuzz::SinMarca(err);
    fuzz::ByteDentro(err, largo);
    return 0;
  }
  for (const auto& v : cfg.Vinculos) {
    fuzz::Exigir(!v.Token.empty() && !v.Servidor.empty(), "un vínculo incompleto quedó");
  }
  auto [texto, errCodificar] = config::Codificar(cfg);
  fuzz::Exigir(!errCodificar, "lo leído no se puede escribir");
  auto [otra, errOtra] = config::Decodificar(texto);
  fuzz::Exigir(!errOtra, "lo escrito no se puede leer");
  auto [texto2, errCodificar2] = config::Codificar(otra);
  fuzz::Exigir(!errCodificar2 && texto2 == texto, "lo escrito no se lee igual");
  return 0;
}
