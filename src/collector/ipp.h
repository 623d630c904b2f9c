// A small IPP client: one Get-Printer-Attributes request for everything, over HTTP POST,
// decoded into a map of attribute names to their values as text.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "collector/reporte.h"
#include "plataforma/http.h"

namespace collector {

// Attribute name -> its values in the order of the reply.
using AtributosIPP = std::map<std::string, std::vector<std::string>>;

// Where and how long to ask. The agent always uses these defaults; tests move the port.
struct AjustesIPP {
  std::uint16_t puerto = 631;
  std::chrono::milliseconds limite{4000};  // each attempt, from connecting to the last byte
};

inline constexpr std::size_t kMaxCuerpoIPP = 262144;

// A supply's low level when the printer names none.
inline constexpr std::int64_t kBajoTintaPorDefecto = 15;

// Whether the answer lists any supply (marker-names).
bool TieneTintasIpp(const AtributosIPP& atributos);

// The request for that URL (http:// or https://; the printer-uri says ipp:// or ipps://).
std::string PedidoIpp(std::string_view url);

base::Resultado<AtributosIPP> ParsearIpp(std::string_view respuesta);

// The value of the first field of an IEEE 1284 device id whose key is one of claves
// (ignoring case and surrounding blanks); empty when none is.
std::string CampoDeviceId(std::string_view deviceId, std::initializer_list<std::string_view> claves);

// The alert word for a state reason without its suffix, or empty; the severity of a word.
std::string_view PalabraAlerta(std::string_view razon);
int SeveridadAlerta(std::string_view palabra);

// Copies make and model, firmware, maker, supplies, state reasons, a more severe error word
// and the page counter into the printer.
void AplicarIpp(const AtributosIPP& atributos, Impresora& impresora);

// Tries https://host:631/ipp/print, http://host:631/ipp/print and http://host:631/ipp in
// that order; the first decodable answer wins, else the last error.
base::Resultado<AtributosIPP> IppConsultar(plataforma::ClienteHttp& http, std::string_view direccion,
                                           const AjustesIPP& ajustes = {});

}  // namespace collector
