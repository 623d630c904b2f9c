/*
 * Checks the SNMP client from single bytes up to a whole exchange. Identifiers and TLVs come
 * first, then requests built byte by byte, then replies decoded either into a map of trimmed texts
 * or into raw ordered bindings, then the merge of that map into a printer. RespuestaSnmp builds
 * the replies for most decoding tests, and UdpGuionado stands in for the network in the last ones,
 * so retries and errors are tested without sockets or waiting. Expected bytes are written out in
 * hex, independent of the encoder under test.
 */
#include "collector/snmp.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string_view>
#include <vector>

#include "base/ajustes_compilacion.h"
#include "support/bytes.h"

namespace collector {
namespace {

using pruebas::AHex;
using pruebas::Hex;

// The first two parts share one byte, 40 * first + second: 1.3 gives 43 (2B) and 2.5 gives 85
// (55). Later parts are written in groups of seven bits, with the high bit set on all but the last
// byte: 200 = 1 * 128 + 72 becomes 81 48. The rows sit at the edges where a byte is added, such as
// 127, 128 and 16384, and each is checked in both directions.
TEST(SnmpOidTest, EncodesAndDecodesIdentifiers) {
  struct Caso {
    std::string oid;
    std::string bytes;
  };
  for (const Caso& c : std::vector<Caso>{
           {"1.3.6.1.2.1.43.5.1.1.17.1", "2B 06 01 02 01 2B 05 01 01 11 01"},
           {"1.3.6.1.2.1.43.10.2.1.4.1.1", "2B 06 01 02 01 2B 0A 02 01 04 01 01"},
           {"1.3.6.1.2.1.25.3.2.1.3.1", "2B 06 01 02 01 19 03 02 01 03 01"},
           {"1.3.200", "2B 81 48"},
           {"1.3.0.127.128.16384", "2B 00 7F 81 00 81 80 00"},
           {"2.5.4294967295", "55 8F FF FF FF 7F"},
           {"1.3", "2B"},
       }) {
    EXPECT_EQ(AHex(CodificarOid(c.oid)), c.bytes) << c.oid;
    EXPECT_EQ(DecodificarOid(Hex(c.bytes)), c.oid) << c.bytes;
  }
  EXPECT_EQ(AHex(CodificarOid("1.3.x.5")), "2B 00 05");  // a part that is not a number counts as 0
  EXPECT_EQ(DecodificarOid(""), "");
}

// The lengths nest, so a change in one field moves those around it. The three bindings take 18 +
// 17 + 17 = 52 bytes (34), the PDU content 63 (3F) and the message content 76 (4C), plus two
// header bytes for 78.
TEST(SnmpPedidoTest, RequestWithTheDefaultCommunityIsTheDocumented78Bytes) {
  const std::array<std::string_view, 3> oids = {kOidContadorPaginas, kOidNumeroSerie, kOidDescripcion};
  const std::string pedido = PedidoSnmp("public", 1, oids);
  EXPECT_EQ(AHex(pedido),
            "30 4C 02 01 01 04 06 70 75 62 6C 69 63 A0 3F 02 01 01 02 01 00 02 01 00 30 34 "
            "30 10 06 0C 2B 06 01 02 01 2B 0A 02 01 04 01 01 05 00 "
            "30 0F 06 0B 2B 06 01 02 01 2B 05 01 01 11 01 05 00 "
            "30 0F 06 0B 2B 06 01 02 01 19 03 02 01 03 01 05 00");
  EXPECT_EQ(pedido.size(), 78U);
  EXPECT_EQ(base::ajustes::kComunidadSNMP, "public");  // the standard build keeps the factory default
}

// Contents of 128 bytes or more need 81 and one length byte, and from 256 on 82 and two. With 200
// characters the content is 3 for the version, 203 for the community and 13 for a PDU with no
// bindings: 219, or DB. With 300 it is 3 + 304 + 13 = 320, or 01 40.
TEST(SnmpPedidoTest, LongContentsUseTheLongLengthForms) {
  const std::string comunidad200(200, 'c');
  const std::string p200 = PedidoSnmp(comunidad200, 1, {});
  EXPECT_EQ(AHex(p200.substr(0, 3)), "30 81 DB");
  // The community starts at offset 6, after three header bytes and three version bytes. The longer
  // header below moves it to 7.
  EXPECT_EQ(AHex(p200.substr(6, 3)), "04 81 C8");
  const std::string comunidad300(300, 'c');
  const std::string p300 = PedidoSnmp(comunidad300, 1, {});
  EXPECT_EQ(AHex(p300.substr(0, 4)), "30 82 01 40");
  EXPECT_EQ(AHex(p300.substr(7, 4)), "04 82 01 2C");
  auto [tlv, err] = LeerTlv(p300);
  ASSERT_FALSE(err);
  EXPECT_EQ(tlv.contenido.size(), 320U);
  EXPECT_TRUE(tlv.resto.empty());
}

// One builder serves these kinds because the PDUs have the same shape. For GETBULK the two numbers
// after the request-id are the non-repeaters and the row limit, 0 and 16 (10); for GETNEXT they
// are both 0. Integers are signed, so 200 needs a leading zero (00 C8) to stay positive, and -129
// needs two bytes (FF 7F) because one reaches only -128.
TEST(SnmpPedidoTest, WalkRequestsOfEveryKind) {
  const std::vector<std::string> oids = {"1.3.6.1.2.1.43.11.1.1.6", "1.3.6.1.2.1.43.12.1.1.4"};
  const std::string columnas =
      "30 20 30 0E 06 0A 2B 06 01 02 01 2B 0B 01 01 06 05 00 "
      "30 0E 06 0A 2B 06 01 02 01 2B 0C 01 01 04 05 00";
  struct Caso {
    std::string nombre;
    std::string pedido;
    std::string bytes;
  };
  for (const Caso& c : std::vector<Caso>{
           {"GETBULK v2c, 16 rows", PedidoSnmpPdu(kSnmpV2c, "public", kPduGetBulk, 2, 0, 16, oids),
            "30 38 02 01 01 04 06 70 75 62 6C 69 63 A5 2B 02 01 02 02 01 00 02 01 10 " + columnas},
           {"GETNEXT v1, request-id needing two bytes", PedidoSnmpPdu(kSnmpV1, "public", kPduGetNext, 200, 0, 0, oids),
            "30 39 02 01 00 04 06 70 75 62 6C 69 63 A1 2C 02 02 00 C8 02 01 00 02 01 00 " + columnas},
           {"negative request-id", PedidoSnmpPdu(kSnmpV2c, "public", kPduGetNext, -129, 0, 0, {}),
            "30 19 02 01 01 04 06 70 75 62 6C 69 63 A1 0C 02 02 FF 7F 02 01 00 02 01 00 30 00"},
       }) {
    // Passing the expected text through Hex and back gives both sides the same spacing.
    EXPECT_EQ(AHex(c.pedido), AHex(Hex(c.bytes))) << c.nombre;
  }
}

// A length longer than necessary is accepted: 81 02 and 82 00 01 are read as 2 and 1. Bytes after
// the content are not an error but come back as the rest, which is what lets a caller walk a list
// element by element.
TEST(SnmpTlvTest, LengthFormsAndRejections) {
  struct Caso {
    std::string entrada;
    bool valido;
    std::uint8_t tag;
    std::string contenido;
    std::string resto;
  };
  for (const Caso& c : std::vector<Caso>{
           {"04 02 41 42 FF", true, 0x04, "41 42", "FF"},
           {"05 00", true, 0x05, "", ""},
           {"04 81 02 41 42", true, 0x04, "41 42", ""},
           {"04 82 00 01 41 42", true, 0x04, "41", "42"},
           {"30", false, 0, "", ""},
           {"", false, 0, "", ""},
           {"04 03 41 42", false, 0, "", ""},        // content runs past the end
           {"04 80 41 42 00 00", false, 0, "", ""},  // indefinite length
           {"04 83 00 00 01 41", false, 0, "", ""},  // three length bytes
           {"04 82 00", false, 0, "", ""},           // length bytes missing
           {"04 81 05 41", false, 0, "", ""},
       }) {
    const std::string entrada = Hex(c.entrada);
    auto [tlv, err] = LeerTlv(entrada);
    if (!c.valido) {
      // Each kind of rejection gives the same error, so callers need only one check.
      EXPECT_TRUE(base::Is(err, ErrSNMPRespuestaInvalida)) << c.entrada;
      EXPECT_EQ(err.Mensaje(), "SNMP: respuesta inválida");
      continue;
    }
    ASSERT_FALSE(err) << c.entrada;
    EXPECT_EQ(tlv.tag, c.tag) << c.entrada;
    EXPECT_EQ(AHex(tlv.contenido), c.contenido) << c.entrada;
    EXPECT_EQ(AHex(tlv.resto), c.resto) << c.entrada;
  }
}

// A GetResponse around the given bindings, each "OID-bytes" + "value TLV".
std::string RespuestaSnmp(const std::vector<std::pair<std::string, std::string>>& vinculos, std::string estado = "00",
                          std::string tagPDU = "A2") {
  auto elemento = [](const std::string& tag, const std::string& contenido) {
    std::string e = Hex(tag);
    // Below 128 the length is a single byte. Anything longer gets the two-byte form even where one
    // would do, so 200 is written 82 00 C8, which the reader accepts.
    if (contenido.size() < 128) {
      e += static_cast<char>(contenido.size());
    } else {
      e += '\x82';
      e += static_cast<char>(contenido.size() >> 8U);
      e += static_cast<char>(contenido.size() & 0xFFU);
    }
    return e + contenido;
  };
  std::string lista;
  // The value is appended as it stands, with its own tag and length, so a test can put any type
  // into a binding.
  for (const auto& [oid, valor] : vinculos) lista += elemento("30", elemento("06", CodificarOid(oid)) + valor);
  // The order is fixed: request-id 1, error-status, error-index 0, then the bindings.
  const std::string pdu =
      elemento("02", Hex("01")) + elemento("02", Hex(estado)) + elemento("02", Hex("00")) + elemento("30", lista);
  return elemento("30", elemento("02", Hex("01")) + elemento("04", "public") + elemento(tagPDU, pdu));
}

// Numbers are read as unsigned whatever their tag, so an INTEGER of FF is 255 here. Texts lose
// NULs and blanks, mixed in any order, at both ends. The strings with NULs inside are built with
// an explicit length, because a plain literal would end at the first NUL, and that length must
// match the one in the TLV header.
TEST(SnmpParsearTest, ValueTypes) {
  struct Caso {
    std::string nombre;
    std::string valor;     // the value TLV
    std::string esperado;  // empty: not in the map
  };
  for (const Caso& c : std::vector<Caso>{
           {"Counter32", Hex("41 04 00 9A 2C 31"), "10103857"},
           {"INTEGER read unsigned", Hex("02 01 FF"), "255"},
           {"Gauge32", Hex("42 01 07"), "7"},
           {"TimeTicks", Hex("43 02 01 00"), "256"},
           {"Counter64", Hex("46 08 FF FF FF FF FF FF FF FF"), "18446744073709551615"},
           {"empty INTEGER", Hex("02 00"), "0"},
           {"text trimmed of NULs and blanks", Hex("04 0B") + std::string("\0 SN123 \0\0\0\0", 11), "SN123"},
           {"serial padded with NULs, then blanks", Hex("04 09") + std::string("SN123\0\0  ", 9), "SN123"},
           {"description padded with a no-break space and NULs", Hex("04 08") + "ACME\xC2\xA0" + std::string("\0\0", 2),
            "ACME"},
           {"text of NULs only", Hex("04 03 00 00 00"), ""},
           {"text of blanks only", Hex("04 02 20 09"), ""},
           {"NULL", Hex("05 00"), ""},
           {"noSuchObject", Hex("80 00"), ""},
           {"noSuchInstance", Hex("81 00"), ""},
           {"endOfMibView", Hex("82 00"), ""},
       }) {
    auto [mapa, err] = ParsearSnmp(RespuestaSnmp({{"1.3.6.1.2.1.43.5.1.1.17.1", c.valor}}));
    ASSERT_FALSE(err) << c.nombre << ": " << err.Mensaje();
    // A value that is blank, NULL or an exception tag leaves no key in the map, rather than a key
    // with empty text, while the reply itself still parses without an error.
    if (c.esperado.empty()) {
      EXPECT_TRUE(mapa.empty()) << c.nombre;
    } else {
      EXPECT_EQ(mapa, (MapaSNMP{{"1.3.6.1.2.1.43.5.1.1.17.1", c.esperado}})) << c.nombre;
    }
  }
}

TEST(SnmpParsearTest, WholeRepliesAndTheirFailures) {
  const std::string tresValores = RespuestaSnmp({{std::string(kOidContadorPaginas), Hex("41 03 01 E2 40")},
                                                 {std::string(kOidNumeroSerie), Hex("04 05") + "X1234"},
                                                 {std::string(kOidDescripcion), Hex("04 0C") + "ACME Laser 9"}});
  auto [mapa, err] = ParsearSnmp(tresValores);
  ASSERT_FALSE(err);
  EXPECT_EQ(mapa, (MapaSNMP{{std::string(kOidContadorPaginas), "123456"},
                            {std::string(kOidNumeroSerie), "X1234"},
                            {std::string(kOidDescripcion), "ACME Laser 9"}}));

  // A non-zero error-status turns the whole reply into an error and leaves the map empty.
  auto [m2, errStatus] = ParsearSnmp(RespuestaSnmp({}, "02"));
  EXPECT_EQ(errStatus.Mensaje(), "SNMP: error-status 2");
  EXPECT_TRUE(base::Is(errStatus, ErrSNMPErrorStatus));
  EXPECT_TRUE(m2.empty());
  EXPECT_EQ(ParsearSnmp(RespuestaSnmp({}, "00 05")).error.Mensaje(), "SNMP: error-status 5");  // last byte decides
  // Here the last byte is 0, so the reply passes in spite of the 05 before it.
  EXPECT_FALSE(ParsearSnmp(RespuestaSnmp({}, "05 00")).error);

  EXPECT_TRUE(base::Is(ParsearSnmp(RespuestaSnmp({}, "00", "A0")).error, ErrSNMPRespuestaInvalida));  // echoed request
  // The outer length still announces the full message, so 30 bytes are too few for it.
  EXPECT_TRUE(base::Is(ParsearSnmp(tresValores.substr(0, 30)).error, ErrSNMPRespuestaInvalida));      // truncated
  EXPECT_TRUE(base::Is(ParsearSnmp(Hex("30 83 00 00 01 00")).error, ErrSNMPRespuestaInvalida));
  EXPECT_TRUE(base::Is(ParsearSnmp("").error, ErrSNMPRespuestaInvalida));
}

TEST(SnmpParsearTest, AMalformedBindingLosesOnlyItselfAndWhatFollows) {
  // A binding without a value is skipped; a binding that runs past its list ends the walk.
  const std::string sinValor = Hex("30 03 06 01 2B");
  const std::string bueno = Hex("30 07 06 02 2B 01 02 01 05");
  // The length of 9 swallows 06 01 and the first seven bytes of the binding that follows. That
  // leaves 01 06, whose length of 6 has nothing behind it, so the last binding, 1.3.2 with value
  // 6, never reaches the map.
  const std::string roto = Hex("30 09 06 01");
  // Each length is written as one byte, so the contents at each level must stay under 128 bytes
  // for this helper to produce valid messages.
  auto listaDe = [&](const std::string& vinculos) {
    const std::string pdu = Hex("02 01 01 02 01 00 02 01 00 30") + static_cast<char>(vinculos.size()) + vinculos;
    const std::string msj = Hex("02 01 01 04 00 A2") + static_cast<char>(pdu.size()) + pdu;
    return Hex("30") + static_cast<char>(msj.size()) + msj;
  };
  auto [mapa, err] = ParsearSnmp(listaDe(sinValor + bueno + roto + Hex("30 07 06 02 2B 02 02 01 06")));
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(mapa, (MapaSNMP{{"1.3.1", "5"}}));
}

// EnteroSnmp reads two's complement, unlike the map: FF is -1 here and 255 there. A leading 00
// keeps a number positive, as in 00 80 for 128, and empty content counts as 0.
TEST(SnmpParsearTest, SignedIntegersAndOrderedBindings) {
  const std::vector<std::pair<std::string, std::int64_t>> enteros = {
      {"", 0},
      {"00", 0},
      {"7F", 127},
      {"00 80", 128},
      {"FF", -1},
      {"FE", -2},
      {"FD", -3},
      {"80 00 00 00", -2147483648LL},
      {"00 FF FF FF FF", 4294967295LL},
  };
  for (const auto& [bytes, valor] : enteros) EXPECT_EQ(EnteroSnmp(Hex(bytes)), valor) << bytes;

  // The bindings are out of order, of mixed types and under a non-zero status, to show that this
  // parser hands back what ParsearSnmp would refuse or drop.
  const std::string r = RespuestaSnmp({{"1.3.6.1.2.1.43.11.1.1.9.1.2", Hex("02 01 FD")},
                                       {"1.3.6.1.2.1.43.11.1.1.9.1.1", Hex("04 02 41 42")},
                                       {"1.3.6.1.2.1.43.11.1.1.9.1.3", Hex("82 00")}},
                                      "02");
  auto [respuesta, err] = ParsearRespuestaSnmp(r);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(respuesta.requestId, 1);
  EXPECT_EQ(respuesta.errorStatus, 2);  // returned, not an error: a walk reads it
  ASSERT_EQ(respuesta.vinculos.size(), 3U);
  EXPECT_EQ(respuesta.vinculos[0].oid, "1.3.6.1.2.1.43.11.1.1.9.1.2");  // as they came, not sorted
  EXPECT_EQ(EnteroSnmp(respuesta.vinculos[0].valor), -3);
  EXPECT_EQ(respuesta.vinculos[1].tag, kSnmpOctetos);
  // An end-of-view binding is kept along with its tag, whereas the map leaves it out.
  EXPECT_EQ(respuesta.vinculos[2].tag, kSnmpFinDeVista);
  EXPECT_TRUE(base::Is(ParsearRespuestaSnmp(RespuestaSnmp({}, "00", "A0")).error, ErrSNMPRespuestaInvalida));
}

// The model from SNMP only fills an empty one, so "IPP Model" survives "Desc". The counter works
// the other way: 5012 replaces 5000, but 0 or a text that is not a number leaves the earlier value
// alone.
TEST(SnmpAplicarTest, FieldsAndPrecedence) {
  struct Caso {
    std::string nombre;
    // Without a value there is no map at all, which is not the same as an empty map.
    std::optional<MapaSNMP> mapa;
    Impresora antes;
    std::string serie, modelo;
    std::optional<std::int64_t> contador;
  };
  const std::string sn(kOidNumeroSerie), pg(kOidContadorPaginas), de(kOidDescripcion);
  for (const Caso& c : std::vector<Caso>{
           {"all three", MapaSNMP{{sn, "S1"}, {pg, "5012"}, {de, "Desc"}}, {}, "S1", "Desc", 5012},
           {"IPP model kept, SNMP counter wins",
            MapaSNMP{{pg, "5012"}, {de, "Desc"}},
            {.Modelo = "IPP Model", .ContadorPaginas = 5000},
            "",
            "IPP Model",
            5012},
           {"counter 0 keeps the IPP one",
            MapaSNMP{{pg, "0"}},
            {.Modelo = "M", .ContadorPaginas = 5000},
            "",
            "M",
            5000},
           {"counter not a number", MapaSNMP{{pg, "abc"}}, {.Modelo = "M"}, "", "M", std::nullopt},
           {"no description sets an empty model", MapaSNMP{{sn, "S"}}, {}, "S", "", std::nullopt},
           {"no map changes nothing", std::nullopt, {.Modelo = "", .Serie = "old"}, "old", "", std::nullopt},
       }) {
    Impresora p = c.antes;
    AplicarSnmp(c.mapa, p);
    EXPECT_EQ(p.Serie, c.serie) << c.nombre;
    EXPECT_EQ(p.Modelo, c.modelo) << c.nombre;
    EXPECT_EQ(p.ContadorPaginas, c.contador) << c.nombre;
  }
}

// A UDP layer of scripted answers that records where it was sent.
class UdpGuionado final : public plataforma::Udp {
 public:
  // Writes what it sees into its owner through a plain pointer, so the UdpGuionado must outlive
  // the connections it hands out.
  struct Conexion final : plataforma::ConexionUdp {
    UdpGuionado* dueno;
    explicit Conexion(UdpGuionado* d) : dueno(d) {}
    // Deadlines are accepted and ignored. A timeout is a scripted error, so no test waits for one.
    base::Error FijarPlazo(std::chrono::milliseconds) override { return {}; }
    // The datagram is recorded before the scripted error is returned, so failed sends are counted
    // too.
    base::Error Enviar(std::string_view datos) override {
      dueno->enviados.emplace_back(datos);
      return dueno->errorEnvio;
    }
    base::Resultado<std::string> Recibir(std::size_t maxBytes) override {
      dueno->maxLeido = maxBytes;
      // An exhausted script acts like a silent printer: each further read times out.
      if (dueno->respuestas.empty()) return {{}, base::NewError("read udp: i/o timeout")};
      auto r = dueno->respuestas.front();
      dueno->respuestas.pop_front();
      return r;
    }
  };
  base::Resultado<std::unique_ptr<plataforma::ConexionUdp>> Conectar(std::string_view host, std::uint16_t puerto,
                                                                     std::chrono::milliseconds) override {
    // Stored before the error check, so the destination is known even when opening fails. The
    // slash keeps the port apart from the colons of an IPv6 address.
    destino = std::string(host) + "/" + std::to_string(puerto);
    if (errorConectar) return {nullptr, errorConectar};
    return {std::make_unique<Conexion>(this), {}};
  }
  std::string destino;
  std::vector<std::string> enviados;
  // Consumed from the front, one entry per read, whether it holds a datagram or an error.
  std::deque<base::Resultado<std::string>> respuestas;
  base::Error errorConectar, errorEnvio;
  std::size_t maxLeido = 0;
};

// Nothing is scripted, so both reads time out. By default that means two sends of the same 78
// bytes, and then the error of the last read.
TEST(SnmpConsultarTest, TwoAttemptsWithTheSameRequestThenTheLastError) {
  UdpGuionado udp;
  auto [mapa, err] = SnmpConsultar(udp, "fe80::10");
  EXPECT_EQ(udp.destino, "fe80::10/161");
  EXPECT_EQ(err.Mensaje(), "read udp: i/o timeout");
  ASSERT_EQ(udp.enviados.size(), 2U);
  EXPECT_EQ(udp.enviados[0], udp.enviados[1]);
  EXPECT_EQ(udp.enviados[0].size(), 78U);
  EXPECT_EQ(udp.maxLeido, 4096U);
}

TEST(SnmpConsultarTest, TheRequestCarriesTheCommunityItIsGiven) {
  UdpGuionado udp;
  (void)SnmpConsultar(udp, "192.168.1.50", {.intentos = 1, .comunidad = "taller-7"});
  ASSERT_EQ(udp.enviados.size(), 1U);
  // Same order as SnmpConsultar sends them; a different order would change the bytes compared
  // below.
  const std::vector<std::string_view> oids = {kOidContadorPaginas, kOidNumeroSerie, kOidDescripcion};
  EXPECT_EQ(udp.enviados[0], PedidoSnmp("taller-7", 1, oids));
  EXPECT_EQ(udp.enviados[0].find("public"), std::string::npos);
}

// The first read times out and the second brings the reply, so one lost attempt must not show in
// the result.
TEST(SnmpConsultarTest, TheFirstDatagramIsDecodedWhateverItsRequestId) {
  UdpGuionado udp;
  udp.respuestas.push_back({{}, base::NewError("read udp: i/o timeout")});
  udp.respuestas.push_back({RespuestaSnmp({{std::string(kOidNumeroSerie), Hex("04 02 41 42")}}), {}});
  auto [mapa, err] = SnmpConsultar(udp, "192.168.1.50");
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(udp.destino, "192.168.1.50/161");
  EXPECT_EQ(mapa.at(std::string(kOidNumeroSerie)), "AB");
  EXPECT_EQ(udp.enviados.size(), 2U);
}

// Only a failed read is worth another attempt. After a failed send a single datagram is on record,
// although the default would allow two.
TEST(SnmpConsultarTest, OpeningAndWritingErrorsEndAtOnce) {
  UdpGuionado udp;
  udp.errorConectar = base::NewError("dial udp: no such host");
  EXPECT_EQ(SnmpConsultar(udp, "impresora.local").error.Mensaje(), "dial udp: no such host");
  UdpGuionado udp2;
  udp2.errorEnvio = base::NewError("write udp: network unreachable");
  EXPECT_EQ(SnmpConsultar(udp2, "10.0.0.1").error.Mensaje(), "write udp: network unreachable");
  EXPECT_EQ(udp2.enviados.size(), 1U);
}

}  // namespace
}  // namespace collector
