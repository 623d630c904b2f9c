/*
 * Asks a printer for its attributes over IPP and turns the answer into printer fields.
 * IppConsultar tries several URLs, posts the binary message made by PedidoIpp, and has ParsearIpp
 * decode the reply into a map from attribute name to its values. AplicarIpp later reads that map
 * into an Impresora. All values cross the map as text, numbers in decimal and booleans as "true"
 * or "false", so a reader must parse them again. Nothing is kept between calls.
 */
#include "collector/ipp.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "base/formato.h"
#include "base/texto.h"

namespace collector {
namespace {

// State reason (suffix removed) -> alert word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kAlertas = {{
    {"media-empty", "SIN_PAPEL"},
    {"media-needed", "SIN_PAPEL"},
    {"media-low", "POCO_PAPEL"},
    {"media-jam", "ATASCO"},
    {"door-open", "PUERTA_ABIERTA"},
    {"cover-open", "PUERTA_ABIERTA"},
    {"interlock-open", "PUERTA_ABIERTA"},
    {"marker-supply-empty", "SIN_TONER"},
    {"toner-empty", "SIN_TONER"},
    {"marker-supply-low", "POCO_TONER"},
    {"toner-low", "POCO_TONER"},
    {"marker-waste-full", "REQUIERE_SERVICIO"},
}};

// Ranks the words for AplicarIpp, which replaces an error only with a higher one. A word added to
// kAlertas needs a rank here too, or it never becomes the error.
constexpr std::array<std::pair<std::string_view, int>, 7> kSeveridades = {{
    {"POCO_PAPEL", 1},
    {"POCO_TONER", 1},
    {"PUERTA_ABIERTA", 2},
    {"SIN_PAPEL", 3},
    {"SIN_TONER", 3},
    {"ATASCO", 3},
    {"REQUIERE_SERVICIO", 3},
}};

// Writes tag, name length, name, value length and value. Lengths are two bytes, high byte first,
// so "printer-uri" (11) is written as 00 0B. A name or value must stay under 65536 bytes, as
// higher bits are dropped.
void agregarAtributo(std::string& salida, std::uint8_t tag, std::string_view nombre, std::string_view valor) {
  salida += static_cast<char>(tag);
  salida += static_cast<char>((nombre.size() >> 8U) & 0xFFU);
  salida += static_cast<char>(nombre.size() & 0xFFU);
  salida += nombre;
  salida += static_cast<char>((valor.size() >> 8U) & 0xFFU);
  salida += static_cast<char>(valor.size() & 0xFFU);
  salida += valor;
}

// Reads two bytes, high byte first. There is no bounds check: callers make sure that i + 1 is
// inside b.
std::size_t leer16(std::string_view b, std::size_t i) {
  return (std::size_t{static_cast<unsigned char>(b[i])} << 8U) | static_cast<unsigned char>(b[i + 1]);
}

// The whole text must be a number that fits T; an empty text, spaces or a plus sign fail. On
// failure valor may still have changed: "12%" returns false but leaves 12 there, so callers must
// not use it then.
template <class T>
bool leerDecimal(std::string_view texto, T& valor) {
  const auto [p, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  return ec == std::errc() && p == texto.data() + texto.size();
}

constexpr std::uint8_t kTextoConIdioma = 0x35;
constexpr std::uint8_t kNombreConIdioma = 0x36;

// textWithLanguage and nameWithLanguage: a 2-byte length and the language, then a 2-byte
// length and the text, filling the value exactly.
std::optional<std::string_view> textoConIdioma(std::string_view valor) {
  if (valor.size() < 2) return std::nullopt;
  const std::size_t largoIdioma = leer16(valor, 0);
  // The size is known to be at least 2, so the subtraction can't wrap. The extra 2 leaves room for
  // the text's own length.
  if (valor.size() - 2 < largoIdioma + 2) return std::nullopt;
  const std::size_t p = 2 + largoIdioma;
  const std::size_t largoTexto = leer16(valor, p);
  // For "es" and "Hola" the value has 10 bytes: p is 4, the text length read there is 4, and 10 -
  // 4 - 2 matches it.
  if (valor.size() - p - 2 != largoTexto) return std::nullopt;
  return valor.substr(p + 2);
}

// Null means the attribute is absent. The pointer goes into the map, so it holds only while the
// map lives unchanged.
const std::vector<std::string>* valores(const AtributosIPP& a, std::string_view nombre) {
  auto it = a.find(std::string(nombre));
  return it == a.end() ? nullptr : &it->second;
}

std::string primero(const AtributosIPP& a, std::string_view nombre) {
  const auto* v = valores(a, nombre);
  return v == nullptr || v->empty() ? std::string() : std::string(base::RecortarBlancos(v->front()));
}

// The marker attributes are parallel lists, and a printer may send some shorter than the names; a
// missing position reads as empty.
std::string posicion(const std::vector<std::string>* v, std::size_t i) {
  return v == nullptr || i >= v->size() ? std::string() : (*v)[i];
}

std::string_view quitarSufijo(std::string_view s, std::string_view sufijo) {
  if (s.ends_with(sufijo)) s.remove_suffix(sufijo.size());
  return s;
}

}  // namespace

// Matches the exact keyword, so the caller must remove the severity suffix first.
std::string_view PalabraAlerta(std::string_view razon) {
  for (const auto& [r, palabra] : kAlertas) {
    if (r == razon) return palabra;
  }
  return {};
}

int SeveridadAlerta(std::string_view palabra) {
  for (const auto& [p, severidad] : kSeveridades) {
    if (p == palabra) return severidad;
  }
  return 0;
}

std::string PedidoIpp(std::string_view url) {
  // The scheme in any letter case: HTTPS://h is https://h, and its printer-uri ipps://h.
  std::string uri(url);
  if (base::EmpiezaSinMayusculasAscii(url, "https://")) {
    uri.replace(0, 8, "ipps://");
  } else if (base::EmpiezaSinMayusculasAscii(url, "http://")) {
    uri.replace(0, 7, "ipp://");
  }
  // The length is given because the header holds zero bytes; without it the string would end at
  // the first one.
  std::string pedido("\x02\x00\x00\x0B\x00\x00\x00\x01\x01", 9);
  // IPP wants the charset first and the natural language second, so these two lines must keep
  // their place.
  agregarAtributo(pedido, 0x47, "attributes-charset", "utf-8");
  agregarAtributo(pedido, 0x48, "attributes-natural-language", "es");
  agregarAtributo(pedido, 0x45, "printer-uri", uri);
  agregarAtributo(pedido, 0x44, "requested-attributes", "all");
  // Ends the attributes, the same byte at which ParsearIpp stops.
  pedido += '\x03';
  return pedido;
}

// Walks the reply attribute by attribute, checking each length against the bytes left before
// reading. A reply cut short is not an error: what was complete up to there is returned. Only a
// short header or a failure status gives an error.
base::Resultado<AtributosIPP> ParsearIpp(std::string_view r) {
  if (r.size() < 8) return {{}, base::NewError("IPP: respuesta corta")};
  // Statuses up to 0x00FF are IPP's successful ones, some of them with a remark, so they are all
  // read.
  if (const std::size_t estado = leer16(r, 2); estado > 0x00FF) {
    return {{}, base::Errorf("IPP: estado 0x%04x", estado)};
  }
  AtributosIPP atributos;
  std::string actual;
  std::size_t i = 8;
  while (i < r.size()) {
    const auto tag = static_cast<std::uint8_t>(r[i]);
    if (tag == 0x03) break;
    // Tags below 0x10 separate groups and carry no name or value, so only one byte is skipped.
    // Groups are not told apart in the map.
    if (tag < 0x10) {
      ++i;
      continue;
    }
    if (r.size() - i < 3) break;
    const std::size_t largoNombre = leer16(r, i + 1);
    std::size_t p = i + 3;
    // The name must be followed by two more bytes, the value's length.
    if (r.size() - p < largoNombre + 2) break;
    const std::string_view nombre = r.substr(p, largoNombre);
    p += largoNombre;
    const std::size_t largoValor = leer16(r, p);
    p += 2;
    if (r.size() - p < largoValor) break;
    const std::string_view valor = r.substr(p, largoValor);
    // Moves on before the value is decoded, so a value of a kind not handled below is skipped
    // whole.
    i = p + largoValor;

    // An empty name marks one more value of the attribute before it, so actual is kept between
    // turns.
    if (!nombre.empty()) actual = std::string(nombre);
    if ((tag == 0x21 || tag == 0x23) && valor.size() == 4) {
      const std::uint32_t crudo = (std::uint32_t{static_cast<unsigned char>(valor[0])} << 24U) |
                                  (std::uint32_t{static_cast<unsigned char>(valor[1])} << 16U) |
                                  (std::uint32_t{static_cast<unsigned char>(valor[2])} << 8U) |
                                  static_cast<unsigned char>(valor[3]);
      // Integers and enums are signed: FF FF FF FE becomes "-2".
      atributos[actual].push_back(std::to_string(static_cast<std::int32_t>(crudo)));
    } else if (tag == 0x22 && valor.size() == 1) {
      atributos[actual].emplace_back(valor[0] == '\x01' ? "true" : "false");
    } else if (tag == kTextoConIdioma || tag == kNombreConIdioma) {
      // Legal for any text or name: some printers send make, model and supplies so. The
      // language goes; a value whose inner lengths do not add up is passed over.
      if (const auto texto = textoConIdioma(valor)) atributos[actual].emplace_back(*texto);
    } else if (tag >= 0x40) {
      atributos[actual].emplace_back(valor);
    }
  }
  return {std::move(atributos), {}};
}

// Splits "MFG:Acme;MDL:X1;" at the semicolons and returns the first piece whose key is one of
// claves; the order of the pieces decides, not that of claves. Only the first colon separates, so
// the value may hold others.
std::string CampoDeviceId(std::string_view deviceId, std::initializer_list<std::string_view> claves) {
  std::size_t inicio = 0;
  // The last piece sets inicio to size + 1, which ends the loop; an empty text makes one turn and
  // finds nothing.
  while (inicio <= deviceId.size()) {
    const std::size_t fin = std::min(deviceId.find(';', inicio), deviceId.size());
    const std::string_view pieza = deviceId.substr(inicio, fin - inicio);
    inicio = fin + 1;
    const std::size_t dosPuntos = pieza.find(':');
    if (dosPuntos == std::string_view::npos) continue;
    const std::string_view clave = base::RecortarBlancos(pieza.substr(0, dosPuntos));
    for (const std::string_view k : claves) {
      if (base::IgualSinMayusculas(clave, k)) return std::string(base::RecortarBlancos(pieza.substr(dosPuntos + 1)));
    }
  }
  return {};
}

// Must agree with the test AplicarIpp uses to add supplies. ConsultarImpresoraRed relies on it to
// choose between these and the SNMP ones, and would otherwise list them twice or not at all.
bool TieneTintasIpp(const AtributosIPP& atributos) {
  const auto* nombres = valores(atributos, "marker-names");
  return nombres != nullptr && !nombres->empty();
}

// Model, firmware and maker are overwritten, even with empty text, while supplies and alerts are
// appended. A second call on the same printer would therefore repeat the latter.
void AplicarIpp(const AtributosIPP& a, Impresora& impresora) {
  impresora.Modelo = primero(a, "printer-make-and-model");
  impresora.Firmware = primero(a, "printer-firmware-string-version");
  const std::string deviceId = primero(a, "printer-device-id");
  impresora.Fabricante = CampoDeviceId(deviceId, {"MFG", "MANUFACTURER"});
  if (impresora.Modelo.empty()) {
    // The trim covers a missing half: "Acme" and "X1" give "Acme X1", and "Acme" alone gives
    // "Acme".
    impresora.Modelo =
        std::string(base::RecortarBlancos(impresora.Fabricante + " " + CampoDeviceId(deviceId, {"MDL", "MODEL"})));
  }

  if (const auto* nombres = valores(a, "marker-names")) {
    const auto* colores = valores(a, "marker-colors");
    const auto* tipos = valores(a, "marker-types");
    const auto* niveles = valores(a, "marker-levels");
    const auto* bajos = valores(a, "marker-low-levels");
    for (std::size_t i = 0; i < nombres->size(); ++i) {
      Tinta t;
      t.Nombre = (*nombres)[i];
      t.Color = posicion(colores, i);
      t.Tipo = posicion(tipos, i);
      // -2 stands for a level that is missing or can't be read, and also replaces whatever
      // leerDecimal left behind.
      if (niveles == nullptr || i >= niveles->size() || !leerDecimal((*niveles)[i], t.Nivel)) t.Nivel = -2;
      std::int64_t bajo = 0;
      // A threshold of zero or less is treated like a missing one and gets the default.
      t.Bajo = bajos != nullptr && i < bajos->size() && leerDecimal((*bajos)[i], bajo) && bajo > 0
                   ? bajo
                   : kBajoTintaPorDefecto;
      impresora.Tintas.push_back(std::move(t));
    }
  }

  if (const auto* razones = valores(a, "printer-state-reasons")) {
    for (const std::string& r : *razones) {
      if (r.empty() || r == "none") continue;
      // The full reason is kept in Alertas, including those without a word in kAlertas.
      impresora.Alertas.push_back(r);
      // "media-low-warning" becomes "media-low", the form kAlertas holds. Inside this loop base is
      // this local text and hides the namespace.
      const std::string_view base = quitarSufijo(quitarSufijo(quitarSufijo(r, "-error"), "-warning"), "-report");
      const std::string_view palabra = PalabraAlerta(base);
      // Strictly greater, so the first of two equal ranks stays. With POCO_PAPEL (1) as the error,
      // ATASCO (3) replaces it and a later PUERTA_ABIERTA (2) does not.
      if (!palabra.empty() && SeveridadAlerta(palabra) > SeveridadAlerta(impresora.Error)) {
        impresora.Error = std::string(palabra);
      }
    }
  }

  for (const std::string_view contador : {"printer-impressions-completed", "printer-media-sheets-completed"}) {
    std::int64_t n = 0;
    // Impressions come first in the list, so sheets count only when no positive impressions were
    // given. A counter already set is kept.
    if (leerDecimal(primero(a, contador), n) && n > 0 && !impresora.ContadorPaginas) impresora.ContadorPaginas = n;
  }
}

// Tries the URLs in order, TLS first, and returns the first reply that parses. A transport error,
// another HTTP status or an IPP failure moves on to the next; if all fail, the last error is
// returned.
base::Resultado<AtributosIPP> IppConsultar(plataforma::ClienteHttp& http, std::string_view direccion,
                                           const AjustesIPP& ajustes) {
  // An IPv6 address goes in brackets, in the URL and in the printer-uri alike: printers
  // refuse a printer-uri whose host is a bare IPv6 address.
  const std::string host =
      direccion.find(':') == std::string_view::npos ? std::string(direccion) : "[" + std::string(direccion) + "]";
  base::Error ultimo;
  for (const std::string_view plantilla : {"https://%s:%d/ipp/print", "http://%s:%d/ipp/print", "http://%s:%d/ipp"}) {
    const std::string url = base::Sprintf(plantilla, host, ajustes.puerto);
    plataforma::PedidoHttp pedido;
    pedido.metodo = "POST";
    pedido.url = url;
    pedido.cabeceras = {{"Content-Type", "application/ipp"}};
    // Built anew for each URL, because the printer-uri inside must name the address being tried.
    pedido.cuerpo = PedidoIpp(url);
    // The limit goes to each attempt, so three slow ones can take three times as long.
    pedido.limite = ajustes.limite;
    pedido.verificarTLS = false;  // printers carry self-signed certificates
    pedido.usarProxy = false;
    pedido.maxCuerpo = kMaxCuerpoIPP;
    // An empty stop token can't be triggered, so only the limit ends a request early.
    auto [respuesta, err] = http.Hacer(pedido, std::stop_token());
    if (err) {
      ultimo = err;
      continue;
    }
    if (respuesta.estado != 200) {
      ultimo = base::Errorf("IPP %s: HTTP %d", url, respuesta.estado);
      continue;
    }
    std::string_view cuerpo = respuesta.cuerpo;
    if (cuerpo.size() > kMaxCuerpoIPP) cuerpo = cuerpo.substr(0, kMaxCuerpoIPP);
    auto [atributos, errIPP] = ParsearIpp(cuerpo);
    if (!errIPP) return {std::move(atributos), {}};
    ultimo = errIPP;
  }
  return {{}, ultimo};
}

}  // namespace collector
