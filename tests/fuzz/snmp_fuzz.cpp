// libFuzzer target: BER elements and SNMP replies as a printer might send them, the printer
// query's reply and a table walk's reply, whose bindings become supplies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "collector/snmp.h"
#include "collector/suministros_snmp.h"

namespace {

// The column a binding of the supplies or colorant tables belongs to; empty for others.
std::string columnaDe(const std::string& oid) {
  const std::string tabla = std::string(collector::kOidTablaSuministros) + ".";
  if (oid.starts_with(tabla)) return oid.substr(0, oid.find('.', tabla.size()));
  if (oid.starts_with(std::string(collector::kOidColorantes) + ".")) return std::string(collector::kOidColorantes);
  return {};
}

}  // namespace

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
  auto [respuesta, errR] = collector::ParsearRespuestaSnmp(entrada);
  if (!errR) {
    collector::TablaSNMP tabla;
    for (const collector::VinculoSNMP& v : respuesta.vinculos) {
      if (std::string c = columnaDe(v.oid); !c.empty()) tabla[c].push_back(v);
    }
    // Every supply has a name in UTF-8 and a level in percent or one of IPP's negatives.
    for (const collector::Tinta& t : collector::TintasDeTabla(tabla)) {
      if (t.Nombre.empty() || t.Nivel < -3 || t.Nivel > 100) std::abort();
      for (const std::string* texto : {&t.Nombre, &t.Color}) {
        for (std::size_t i = 0; i < texto->size();) {
          const base::Runa r = base::DecodificarRuna(std::string_view(*texto).substr(i));
          if (r.valor == base::kRunaInvalida && r.largo == 1) std::abort();
          i += r.largo;
        }
      }
    }
  }
  return 0;
}
