// A minimal SNMP v2c client for printers: one GetRequest of three objects over UDP, with
// just enough BER to write the request and read the answer; and the requests and replies
// that walk a table (suministros_snmp.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "collector/reporte.h"
#include "plataforma/udp.h"

namespace collector {

// Object identifier (dotted text) -> value as text.
using MapaSNMP = std::map<std::string, std::string>;

inline constexpr std::string_view kOidContadorPaginas = "1.3.6.1.2.1.43.10.2.1.4.1.1";
inline constexpr std::string_view kOidNumeroSerie = "1.3.6.1.2.1.43.5.1.1.17.1";
inline constexpr std::string_view kOidDescripcion = "1.3.6.1.2.1.25.3.2.1.3.1";

// "SNMP: respuesta inválida": malformed or truncated, or not a GetResponse.
extern const base::Error& ErrSNMPRespuestaInvalida;
// Wrapped by "SNMP: error-status %d": the agent answered, refusing the request.
extern const base::Error& ErrSNMPErrorStatus;

// Whether a query's outcome shows an agent that answers (v2c): its data, or a refusal or a
// reply of its own that is not what was asked; not silence, nor a local failure.
bool SnmpRespondio(const base::Error& err);

// Where and how long to ask. The agent always uses these defaults; tests move the port.
struct AjustesSNMP {
  std::uint16_t puerto = 161;
  std::chrono::milliseconds espera{2000};  // per attempt, and for opening the socket
  int intentos = 2;
  // The read community. The program passes its build setting; "public" is what printers
  // ship with.
  std::string comunidad = "public";
};

std::string CodificarOid(std::string_view oid);
std::string DecodificarOid(std::string_view contenido);

// One BER element: its tag, its content and what follows it. The views point into the input.
struct TLV {
  std::uint8_t tag = 0;
  std::string_view contenido;
  std::string_view resto;
};
base::Resultado<TLV> LeerTlv(std::string_view datos);

// A GetRequest for the identifiers, each bound to NULL. requestId takes one content byte.
std::string PedidoSnmp(std::string_view comunidad, int requestId, std::span<const std::string_view> oids);

base::Resultado<MapaSNMP> ParsearSnmp(std::string_view respuesta);

// Beyond the one GetRequest: the requests that walk tables, and replies read binding by
// binding, in order, with their values as they came.
inline constexpr int kSnmpV1 = 0;
inline constexpr int kSnmpV2c = 1;
inline constexpr std::uint8_t kPduGetNext = 0xA1;
inline constexpr std::uint8_t kPduGetBulk = 0xA5;
inline constexpr std::uint8_t kSnmpEntero = 0x02;
inline constexpr std::uint8_t kSnmpOctetos = 0x04;
inline constexpr std::uint8_t kSnmpFinDeVista = 0x82;  // endOfMibView: past the agent's last object

// A request of any kind. For GETBULK, noRepetidos and maxRepeticiones take the places of
// error-status and error-index; for the others they are 0.
std::string PedidoSnmpPdu(int version, std::string_view comunidad, std::uint8_t pdu, std::int32_t requestId,
                          std::int32_t noRepetidos, std::int32_t maxRepeticiones, std::span<const std::string> oids);

struct VinculoSNMP {
  std::string oid;  // dotted
  std::uint8_t tag = 0;
  std::string valor;  // the content bytes
};

struct RespuestaSNMP {
  std::int64_t requestId = 0;
  std::int64_t errorStatus = 0;
  std::int64_t errorIndex = 0;
  std::vector<VinculoSNMP> vinculos;
};

// A GetResponse (any other PDU is ErrSNMPRespuestaInvalida). A malformed binding ends the
// list there, so that the bindings before it keep their places (a walk reads them by place).
base::Resultado<RespuestaSNMP> ParsearRespuestaSnmp(std::string_view respuesta);

// INTEGER content as the signed number it encodes (two's complement).
std::int64_t EnteroSnmp(std::string_view contenido);

// Asks the printer at direccion (IPv4, IPv6 or host name, without port) for its page counter,
// serial number and description.
base::Resultado<MapaSNMP> SnmpConsultar(plataforma::Udp& udp, std::string_view direccion,
                                        const AjustesSNMP& ajustes = {});

// Copies serial, page counter and (when still empty) model; no map changes nothing.
void AplicarSnmp(const std::optional<MapaSNMP>& mapa, Impresora& impresora);

}  // namespace collector
