/*
 * Builds SNMP requests as BER bytes, sends the printer query and turns replies into values.
 * Encoding works from the inside out, because each element's length comes before its content.
 * SnmpConsultar sends what PedidoSnmp builds and hands the datagram to ParsearSnmp, whose map of
 * texts AplicarSnmp then copies into a printer. PedidoSnmpPdu and ParsearRespuestaSnmp form a
 * second pair for callers that do their own exchange: they keep raw values and leave error-status
 * to the caller. Both parsers step through nested views with LeerTlv, so the datagram must outlive
 * the parsing; what they return is copied out of it.
 */
#include "collector/snmp.h"

#include <array>
#include <charconv>

#include "base/formato.h"
#include "base/texto.h"

namespace collector {

// Never destroyed: a printer task that outlives the report may still hand it out while the
// process exits.
const base::Error& ErrSNMPRespuestaInvalida = base::Centinela("SNMP: respuesta inválida");
const base::Error& ErrSNMPErrorStatus = base::Centinela("SNMP: error-status");

// ParsearSnmp wraps the refusal in a text that carries its number, so it has to be matched with
// base::Is.
bool SnmpRespondio(const base::Error& err) {
  return !err || base::Is(err, ErrSNMPRespuestaInvalida) || base::Is(err, ErrSNMPErrorStatus);
}

namespace {

constexpr std::uint8_t kEntero = 0x02;
constexpr std::uint8_t kOctetos = 0x04;
constexpr std::uint8_t kNulo = 0x05;
constexpr std::uint8_t kOID = 0x06;
constexpr std::uint8_t kSecuencia = 0x30;
constexpr std::uint8_t kGetRequest = 0xA0;
constexpr std::uint8_t kGetResponse = 0xA2;

constexpr std::size_t kMaxRespuesta = 4096;

// Below 128 the length is its own byte; above that, a first byte of 0x80 plus the count of length
// bytes comes first. 300 becomes 82 01 2C. Content must stay within 65535 bytes, the most that two
// length bytes can express.
void agregarLargo(std::string& salida, std::size_t largo) {
  if (largo < 128) {
    salida += static_cast<char>(largo);
  } else if (largo < 256) {
    salida += '\x81';
    salida += static_cast<char>(largo);
  } else {
    salida += '\x82';
    salida += static_cast<char>((largo >> 8U) & 0xFFU);
    salida += static_cast<char>(largo & 0xFFU);
  }
}

std::string elemento(std::uint8_t tag, std::string_view contenido) {
  std::string e(1, static_cast<char>(tag));
  agregarLargo(e, contenido.size());
  e += contenido;
  return e;
}

// Keeps the low eight bits only, so the value must lie between -128 and 127 to be read back
// unchanged.
std::string enteroDeUnByte(int valor) { return elemento(kEntero, std::string(1, static_cast<char>(valor & 0xFF))); }

// An INTEGER in the fewest bytes of two's complement.
std::string enteroBer(std::int64_t valor) {
  const auto u = static_cast<std::uint64_t>(valor);
  std::string bytes;
  for (int i = 7; i >= 0; --i) bytes += static_cast<char>((u >> (8U * static_cast<unsigned>(i))) & 0xFFU);
  std::size_t inicio = 0;
  // Drops a leading byte only while the next one still carries the same sign. 128 keeps its 00 (00
  // 80), since a lone 80 would read as -128, while -1 shrinks to FF. Stopping at 7 leaves one byte
  // for zero.
  while (inicio < 7) {
    const auto b = static_cast<unsigned char>(bytes[inicio]);
    const auto siguiente = static_cast<unsigned char>(bytes[inicio + 1]);
    const bool redundante = (b == 0x00 && (siguiente & 0x80U) == 0) || (b == 0xFF && (siguiente & 0x80U) != 0);
    if (!redundante) break;
    ++inicio;
  }
  return elemento(kEntero, std::string_view(bytes).substr(inicio));
}

// Big-endian and unsigned: 01 2C gives 300 and empty content gives 0. Past eight bytes the leading
// ones are shifted out.
std::uint64_t leerNumero(std::string_view a) {
  std::uint64_t n = 0;
  for (const char c : a) {
    n = (n << 8U) | static_cast<unsigned char>(c);
  }
  return n;
}

}  // namespace

std::string CodificarOid(std::string_view oid) {
  std::vector<std::uint64_t> arcos;
  std::size_t inicio = 0;
  while (true) {
    // find gives npos after the last dot; the minimum turns that into the end of the text, which
    // also ends the loop below.
    const std::size_t fin = std::min(oid.find('.', inicio), oid.size());
    const std::string_view parte = oid.substr(inicio, fin - inicio);
    std::uint64_t arco = 0;
    const auto [p, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), arco);
    if (ec != std::errc() || p != parte.data() + parte.size()) arco = 0;  // not a number counts as 0
    arcos.push_back(arco);
    if (fin >= oid.size()) break;
    inicio = fin + 1;
  }
  if (arcos.size() < 2) return {};
  // The first two arcs share one byte: 1.3 becomes 40 * 1 + 3 = 43, or 0x2B. With fewer than two
  // there is nothing to pack, hence the empty result above.
  std::string salida(1, static_cast<char>((40 * arcos[0] + arcos[1]) & 0xFFU));
  for (std::size_t i = 2; i < arcos.size(); ++i) {
    // Ten groups of seven bits hold 70 bits, enough for any 64-bit arc.
    std::array<char, 10> grupos{};
    std::size_t n = 0;
    std::uint64_t arco = arcos[i];
    // Groups come out lowest first and are written in reverse, all but the last with the top bit
    // set: 300 gives 2C, 02 and is written 82 2C. Testing at the end lets arc 0 still produce its
    // one byte.
    do {
      grupos.at(n++) = static_cast<char>(arco & 0x7FU);
      arco >>= 7U;
    } while (arco != 0);
    while (n > 1) salida += static_cast<char>(static_cast<unsigned char>(grupos.at(--n)) | 0x80U);
    salida += grupos[0];
  }
  return salida;
}

std::string DecodificarOid(std::string_view contenido) {
  if (contenido.empty()) return {};
  const auto primero = static_cast<unsigned char>(contenido[0]);
  std::string texto = std::to_string(primero / 40) + "." + std::to_string(primero % 40);
  std::uint64_t arco = 0;
  for (std::size_t i = 1; i < contenido.size(); ++i) {
    const auto b = static_cast<unsigned char>(contenido[i]);
    arco = (arco << 7U) | (b & 0x7FU);
    // A clear top bit closes the arc: 82 2C gives 2, then 2 * 128 + 44 = 300. An arc still open
    // when the content ends is dropped.
    if ((b & 0x80U) == 0) {
      texto += "." + std::to_string(arco);
      arco = 0;
    }
  }
  return texto;
}

base::Resultado<TLV> LeerTlv(std::string_view datos) {
  if (datos.size() < 2) return {{}, ErrSNMPRespuestaInvalida};
  TLV tlv;
  tlv.tag = static_cast<std::uint8_t>(datos[0]);
  const auto primero = static_cast<unsigned char>(datos[1]);
  std::size_t largo = primero;
  std::size_t cabecera = 2;
  if ((primero & 0x80U) != 0) {
    const std::size_t n = primero & 0x7FU;
    // A count of 0 is BER's indefinite length, which is not accepted, and more than two length
    // bytes are refused too. The size check must precede the loop that reads those bytes.
    if (n == 0 || n > 2 || datos.size() < 2 + n) return {{}, ErrSNMPRespuestaInvalida};
    largo = 0;
    for (std::size_t i = 0; i < n; ++i) largo = (largo << 8U) | static_cast<unsigned char>(datos[2 + i]);
    cabecera = 2 + n;
  }
  // The header is known to fit by now, so the subtraction cannot wrap around; adding nothing to
  // largo keeps the comparison exact.
  if (datos.size() - cabecera < largo) return {{}, ErrSNMPRespuestaInvalida};
  tlv.contenido = datos.substr(cabecera, largo);
  tlv.resto = datos.substr(cabecera + largo);
  return {tlv, {}};
}

std::string PedidoSnmp(std::string_view comunidad, int requestId, std::span<const std::string_view> oids) {
  std::string vinculos;
  for (const std::string_view oid : oids) {
    vinculos += elemento(kSecuencia, elemento(kOID, CodificarOid(oid)) + elemento(kNulo, ""));
  }
  // The two zeros fill the error-status and error-index places, which a request also has to carry.
  const std::string pdu =
      enteroDeUnByte(requestId) + enteroDeUnByte(0) + enteroDeUnByte(0) + elemento(kSecuencia, vinculos);
  const std::string mensaje = enteroDeUnByte(1) + elemento(kOctetos, comunidad) + elemento(kGetRequest, pdu);
  return elemento(kSecuencia, mensaje);
}

namespace {

// What a GetResponse PDU holds (request-id onwards), past the message's version and community.
base::Resultado<std::string_view> contenidoDeRespuesta(std::string_view datos) {
  auto [exterior, err] = LeerTlv(datos);
  if (err) return {{}, err};
  std::string_view resto = exterior.contenido;
  for (int i = 0; i < 2; ++i) {  // version and community
    auto [e, errE] = LeerTlv(resto);
    if (errE) return {{}, errE};
    resto = e.resto;
  }
  // Requests and replies share the same layout, so this tag is what tells an answer apart.
  auto [pdu, errPDU] = LeerTlv(resto);
  if (errPDU || pdu.tag != kGetResponse) return {{}, ErrSNMPRespuestaInvalida};
  return {pdu.contenido, {}};
}

}  // namespace

base::Resultado<MapaSNMP> ParsearSnmp(std::string_view respuesta) {
  auto [pdu, err] = contenidoDeRespuesta(respuesta);
  if (err) return {{}, err};
  std::array<TLV, 3> cabecera;  // request-id, error-status, error-index
  std::string_view resto = pdu;
  for (TLV& campo : cabecera) {
    auto [e, errE] = LeerTlv(resto);
    if (errE) return {{}, errE};
    campo = e;
    resto = e.resto;
  }
  // Checked before the bindings are read, so a refusal never yields a partial map. Empty content
  // counts as no error.
  if (const std::string_view estado = cabecera[1].contenido; !estado.empty() && estado.back() != '\0') {
    return {{},
            base::Wrap(base::Sprintf("SNMP: error-status %d", static_cast<unsigned char>(estado.back())),
                       {ErrSNMPErrorStatus})};
  }
  auto [lista, errLista] = LeerTlv(resto);
  if (errLista) return {{}, errLista};

  MapaSNMP mapa;
  std::string_view vinculos = lista.contenido;
  while (!vinculos.empty()) {
    auto [vinculo, errV] = LeerTlv(vinculos);
    // Without a readable length the next binding cannot be located, so the loop stops and keeps
    // what it has. Failures inside a binding skip just that one, because vinculos has already
    // moved past it.
    if (errV) break;
    vinculos = vinculo.resto;
    auto [oid, errO] = LeerTlv(vinculo.contenido);
    if (errO) continue;
    auto [valor, errValor] = LeerTlv(oid.resto);
    if (errValor) continue;
    switch (valor.tag) {
      case kEntero:
      case 0x41:  // Counter32
      case 0x42:  // Gauge32
      case 0x43:  // TimeTicks
      case 0x46:  // Counter64
        mapa[DecodificarOid(oid.contenido)] = std::to_string(leerNumero(valor.contenido));
        break;
      case kOctetos: {
        const std::string_view texto = base::RecortarRelleno(valor.contenido);
        // Text that is empty once trimmed is left out, so AplicarSnmp sees it as absent.
        if (!texto.empty()) mapa[DecodificarOid(oid.contenido)] = std::string(texto);
        break;
      }
      default:  // NULL, noSuchObject, noSuchInstance, endOfMibView and the rest
        break;
    }
  }
  return {std::move(mapa), {}};
}

std::string PedidoSnmpPdu(int version, std::string_view comunidad, std::uint8_t pdu, std::int32_t requestId,
                          std::int32_t noRepetidos, std::int32_t maxRepeticiones, std::span<const std::string> oids) {
  std::string vinculos;
  for (const std::string& oid : oids) {
    vinculos += elemento(kSecuencia, elemento(kOID, CodificarOid(oid)) + elemento(kNulo, ""));
  }
  // enteroBer rather than the one-byte form, so that request ids above 127 come back equal when
  // EnteroSnmp reads them.
  const std::string cuerpo =
      enteroBer(requestId) + enteroBer(noRepetidos) + enteroBer(maxRepeticiones) + elemento(kSecuencia, vinculos);
  return elemento(kSecuencia, enteroBer(version) + elemento(kOctetos, comunidad) + elemento(pdu, cuerpo));
}

std::int64_t EnteroSnmp(std::string_view contenido) {
  if (contenido.empty()) return 0;
  // Starting from all ones extends the sign of short negative content: FF 38 gives -200, where
  // starting from zero would give 65336.
  std::uint64_t n = (static_cast<unsigned char>(contenido[0]) & 0x80U) != 0 ? ~std::uint64_t{0} : 0;
  for (const char c : contenido) n = (n << 8U) | static_cast<unsigned char>(c);
  return static_cast<std::int64_t>(n);
}

base::Resultado<RespuestaSNMP> ParsearRespuestaSnmp(std::string_view datos) {
  auto [pdu, err] = contenidoDeRespuesta(datos);
  if (err) return {{}, err};
  RespuestaSNMP r;
  std::string_view resto = pdu;
  // The pointers follow the order of the fields on the wire and must keep it.
  for (std::int64_t* campo : {&r.requestId, &r.errorStatus, &r.errorIndex}) {
    auto [e, errE] = LeerTlv(resto);
    if (errE) return {{}, errE};
    *campo = EnteroSnmp(e.contenido);
    resto = e.resto;
  }
  auto [lista, errLista] = LeerTlv(resto);
  if (errLista) return {{}, errLista};
  std::string_view vinculos = lista.contenido;
  while (!vinculos.empty()) {
    auto [vinculo, errV] = LeerTlv(vinculos);
    if (errV) break;
    vinculos = vinculo.resto;
    auto [oid, errO] = LeerTlv(vinculo.contenido);
    if (errO || oid.tag != kOID) break;
    auto [valor, errValor] = LeerTlv(oid.resto);
    if (errValor) break;
    // The value is copied because its view points into the caller's datagram.
    r.vinculos.push_back({DecodificarOid(oid.contenido), valor.tag, std::string(valor.contenido)});
  }
  return {std::move(r), {}};
}

base::Resultado<MapaSNMP> SnmpConsultar(plataforma::Udp& udp, std::string_view direccion, const AjustesSNMP& ajustes) {
  auto [conexion, err] = udp.Conectar(direccion, ajustes.puerto, ajustes.espera);
  if (err) return {{}, err};
  const std::array<std::string_view, 3> oids = {kOidContadorPaginas, kOidNumeroSerie, kOidDescripcion};
  const std::string pedido = PedidoSnmp(ajustes.comunidad, 1, oids);
  base::Error ultimo;
  for (int intento = 0; intento < ajustes.intentos; ++intento) {
    // Set again before each send, so that every attempt gets the full wait.
    if (base::Error e = conexion->FijarPlazo(ajustes.espera)) return {{}, e};
    if (base::Error e = conexion->Enviar(pedido)) return {{}, e};
    auto [respuesta, errLeer] = conexion->Recibir(kMaxRespuesta);
    // Only a failed receive leads to another attempt; a failure to set the deadline or to send
    // returns at once. The first datagram received settles the query, even if it does not parse.
    if (errLeer) {
      ultimo = errLeer;
      continue;
    }
    return ParsearSnmp(respuesta);
  }
  return {{}, ultimo};
}

void AplicarSnmp(const std::optional<MapaSNMP>& mapa, Impresora& impresora) {
  if (!mapa) return;
  const auto valor = [&](std::string_view oid) -> std::string {
    auto it = mapa->find(std::string(oid));
    return it == mapa->end() ? std::string() : it->second;
  };
  // A missing serial leaves the one the printer already has.
  if (std::string serie = valor(kOidNumeroSerie); !serie.empty()) impresora.Serie = std::move(serie);
  const std::string contador = valor(kOidContadorPaginas);
  std::int64_t paginas = 0;
  const auto [p, ec] = std::from_chars(contador.data(), contador.data() + contador.size(), paginas);
  // The map also holds text values, so the whole string must be a number: "12a" is ignored, as are
  // zero and values beyond 64 signed bits, and the earlier counter stays.
  if (ec == std::errc() && p == contador.data() + contador.size() && paginas > 0) impresora.ContadorPaginas = paginas;
  if (impresora.Modelo.empty()) impresora.Modelo = valor(kOidDescripcion);
}

}  // namespace collector
