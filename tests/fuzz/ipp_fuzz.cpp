// libFuzzer target: IPP replies as a printer might send them, decoded and applied.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collector/ipp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
  auto [atributos, err] = collector::ParsearIpp(entrada);
  if (!err) {
    collector::Impresora p{.Error = "POCO_PAPEL"};
    collector::AplicarIpp(atributos, p);
  }
  (void)collector::CampoDeviceId(entrada, {"MFG", "MANUFACTURER"});
  return 0;
}
