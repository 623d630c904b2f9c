// libFuzzer target: BER elements and SNMP replies as a printer might send them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "collector/snmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
  if (auto [tlv, err] = collector::LeerTlv(entrada); !err) {
    // The content and what follows it lie inside the input, one after the other.
    if (tlv.contenido.data() < entrada.data() || tlv.resto.data() + tlv.resto.size() != entrada.data() + largo ||
        tlv.contenido.data() + tlv.contenido.size() != tlv.resto.data()) {
      std::abort();
    }
    (void)collector::DecodificarOid(tlv.contenido);
  }
  auto [mapa, err] = collector::ParsearSnmp(entrada);
  if (!err) {
    collector::Impresora p;
    collector::AplicarSnmp(mapa, p);
  }
  return 0;
}
