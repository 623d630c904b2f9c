/*
 * Checks how printer supplies are read over SNMP, from single values up to the choice between IPP
 * and SNMP supplies. The first tests call the converters for types, levels, texts and table rows
 * directly. The walk tests fill AgenteSnmpSimulado with objects and run SnmpSuministros against
 * it: a request sent through Conexion is answered by Responder within the same call, and the
 * answers wait in a queue until they are received. The last two tests replace the network calls of
 * RedImpresoras with lambdas and look at the supplies the printer ends up with.
 */
#include "collector/suministros_snmp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "collector/impresoras_red.h"
#include "support/bytes.h"

namespace collector {
namespace {

using pruebas::Hex;
using std::chrono::milliseconds;

// Builds tag, length and content. Content below 128 bytes has its length in a single byte; longer
// content needs the long form.
std::string elementoBer(std::uint8_t tag, const std::string& contenido) {
  std::string e(1, static_cast<char>(tag));
  if (contenido.size() < 128) {
    e += static_cast<char>(contenido.size());
  } else {
    // 0x82 announces two length bytes, high byte first, so 300 bytes of content give 82 01 2C. Two
    // bytes reach 65535, which bounds the content this helper can encode.
    e += '\x82';
    e += static_cast<char>((contenido.size() >> 8U) & 0xFFU);
    e += static_cast<char>(contenido.size() & 0xFFU);
  }
  return e + contenido;
}

// Encodes the low 32 bits as four big-endian bytes, without shortening: -3 gives 02 04 FF FF FF FD
// and 1 gives 02 04 00 00 00 01. The reader therefore has to extend the sign from the first byte
// and accept leading zeros.
std::string enteroBerPrueba(std::int64_t v) {
  std::string b;
  for (int i = 3; i >= 0; --i) b += static_cast<char>((static_cast<std::uint64_t>(v) >> (8U * unsigned(i))) & 0xFFU);
  return elementoBer(0x02, b);
}

std::string textoBer(const std::string& s) { return elementoBer(0x04, s); }

TEST(SuministrosSnmpTest, TypesAsIppKeywords) {
  // The last three rows, 0, 37 and -5, are numbers without a keyword of their own and must fall
  // back to "other" instead of failing.
  const std::vector<std::pair<std::int64_t, std::string>> casos = {
      {1, "other"},          {2, "unknown"},          {3, "toner"},    {4, "waste-toner"}, {5, "ink"},
      {6, "ink-cartridge"},  {8, "waste-ink"},        {9, "opc"},      {10, "developer"},  {15, "fuser"},
      {20, "transfer-unit"}, {21, "toner-cartridge"}, {32, "staples"}, {36, "matte-ink"},  {0, "other"},
      {37, "other"},         {-5, "other"},
  };
  for (const auto& [tipo, palabra] : casos) EXPECT_EQ(TipoSuministroIpp(tipo), palabra) << tipo;
}

TEST(SuministrosSnmpTest, LevelInPercentOrTheMibsOwnNegatives) {
  struct Caso {
    std::string nombre;
    std::optional<std::int64_t> nivel, maximo, unidad;
    std::int64_t esperado;
  };
  const std::optional<std::int64_t> no;
  // The share is cut, not rounded: 11501 of 12000 is 95.84 and gives 95. A positive level without
  // a usable maximum gives -3, unless the unit is 19, where the level is itself the percentage,
  // capped at 100. In the row beyond Integer32, multiplying the level by 100 first would overflow
  // 64 bits.
  for (const Caso& c : std::vector<Caso>{
           {"share of the maximum, rounded down", 11501, 12000, no, 95},
           {"full", 25000, 25000, no, 100},
           {"just short of full", 99959, 100000, no, 99},
           {"above the maximum", 150, 100, no, 100},
           {"large capacities", 2147483647, 2147483647, no, 100},
           {"a trace", 1, 2147483647, no, 0},
           {"beyond Integer32", 4611686018427387904LL, 9223372036854775807LL, no, 50},
           {"empty", 0, 100, no, 0},
           {"maximum 0", 50, 0, no, -3},
           {"maximum unknown, some left", 9, -2, no, -3},
           {"maximum other, some left", 50, -1, no, -3},
           {"maximum unknown, empty", 0, -2, no, 0},
           {"no maximum at all", 40, no, no, -3},
           {"unit percent, no maximum", 100, -2, 19, 100},
           {"unit percent, above 100", 140, -2, 19, 100},
           {"some left", -3, -2, no, -3},
           {"unknown", -2, 100, no, -2},
           {"other", -1, 100, no, -1},
           {"a negative the MIB does not define", -7, 100, no, -2},
           {"no level", no, 100, no, -2},
       }) {
    EXPECT_EQ(NivelSuministro(c.nivel, c.maximo, c.unidad), c.esperado) << c.nombre;
  }
}

TEST(SuministrosSnmpTest, TextsCleanedAndLegacyCharsetsReadAsWindows1252) {
  // Explicit lengths keep the NUL bytes that a plain literal would end at. NULs and blanks go only
  // from the ends, so "A\0B" stays whole. Text that is already valid UTF-8 passes unchanged;
  // otherwise the bytes are read as Windows-1252, where 0x81 has no character and becomes U+FFFD.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {std::string("Black Toner\0\0\0 ", 15), "Black Toner"},
      {" \tCyan\r\n", "Cyan"},
      {"T\xF3ner negro", "Tóner negro"},
      {"Kit \x80 \x93x\x94", "Kit € “x”"},
      {"\x81", "\xEF\xBF\xBD"},
      {"黑色碳粉", "黑色碳粉"},
      {"Tóner", "Tóner"},
      {std::string("A\0B", 3), std::string("A\0B", 3)},
      {std::string("\0\0", 2), ""},
  };
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(TextoSnmp(entrada), salida) << pruebas::AHex(entrada);
}

TEST(SuministrosSnmpTest, RowsBecomeSuppliesInTheTablesOrder) {
  // A VinculoSNMP carries the tag apart from the content, so substr(2) drops the tag and length
  // bytes that enteroBerPrueba puts in front.
  const auto entero = [](const std::string& oid, std::int64_t v) {
    return VinculoSNMP{oid, 0x02, enteroBerPrueba(v).substr(2)};
  };
  const auto texto = [](const std::string& oid, const std::string& v) { return VinculoSNMP{oid, 0x04, v}; };
  // Below this prefix come the column, the device and the supply: ".6.1.10" is the description of
  // supply 10 of device 1. The columns used here are 3 for the colorant index, 5 for the type, 6
  // for the description, 8 for the maximum and 9 for the level.
  const std::string t = "1.3.6.1.2.1.43.11.1.1";
  TablaSNMP tabla;
  tabla[t + ".3"] = {entero(t + ".3.1.2", 2), entero(t + ".3.1.10", 0), entero(t + ".3.1.11", 9)};
  tabla[t + ".5"] = {entero(t + ".5.1.2", 3), entero(t + ".5.1.10", 4), entero(t + ".5.1.11", 9)};
  // The descriptions decide which rows exist. Supply 12 has an empty one, so it is dropped
  // although it has a level of 7.
  tabla[t + ".6"] = {texto(t + ".6.1.2", std::string("Cyan Toner\0", 11)), texto(t + ".6.1.10", "Waste Toner Box"),
                     texto(t + ".6.1.11", "Drum"), texto(t + ".6.1.12", "")};
  tabla[t + ".8"] = {entero(t + ".8.1.2", 6000), entero(t + ".8.1.10", -2), entero(t + ".8.1.11", 100)};
  tabla[t + ".9"] = {entero(t + ".9.1.2", 5340), entero(t + ".9.1.10", -3), entero(t + ".9.1.12", 7)};
  // Colorants are keyed by device and index together. Index 9 exists only under device 2, so
  // supply 11 of device 1, which refers to 9, must stay without a colour.
  tabla[std::string(kOidColorantes)] = {texto(std::string(kOidColorantes) + ".1.1", "black"),
                                        texto(std::string(kOidColorantes) + ".1.2", "cyan"),
                                        texto(std::string(kOidColorantes) + ".2.9", "otro dispositivo")};
  const std::vector<Tinta> tintas = TintasDeTabla(tabla);
  ASSERT_EQ(tintas.size(), 3U);  // the row without a description is no supply
  EXPECT_EQ(tintas[0].Nombre, "Cyan Toner");
  EXPECT_EQ(tintas[0].Color, "cyan");
  EXPECT_EQ(tintas[0].Tipo, "toner");
  // 5340 of 6000 is exactly 89 percent.
  EXPECT_EQ(tintas[0].Nivel, 89);
  EXPECT_EQ(tintas[0].Bajo, 15);
  EXPECT_EQ(tintas[1].Nombre, "Waste Toner Box");  // 1.10 after 1.2: numeric order
  EXPECT_EQ(tintas[1].Color, "");                  // colorant index 0: none
  EXPECT_EQ(tintas[1].Tipo, "waste-toner");
  EXPECT_EQ(tintas[1].Nivel, -3);
  EXPECT_EQ(tintas[2].Nombre, "Drum");
  EXPECT_EQ(tintas[2].Color, "");  // colorant 9 of device 1 does not exist
  EXPECT_EQ(tintas[2].Tipo, "opc");
  EXPECT_EQ(tintas[2].Nivel, -2);  // no level

  // With nothing but a description the supply is still reported. A missing type column leaves Tipo
  // empty, unlike an unlisted type number, which becomes "other", and a missing level gives -2.
  TablaSNMP soloDescripcion;
  soloDescripcion[t + ".6"] = {texto(t + ".6.1.1", "Toner")};
  const std::vector<Tinta> sinMas = TintasDeTabla(soloDescripcion);
  ASSERT_EQ(sinMas.size(), 1U);
  EXPECT_EQ(sinMas[0].Tipo, "");
  EXPECT_EQ(sinMas[0].Nivel, -2);
  EXPECT_TRUE(TintasDeTabla({}).empty());
}

// An SNMP agent in memory: GETNEXT and GETBULK over a sorted table of objects, with the
// faults real agents show on demand.
class AgenteSnmpSimulado final : public plataforma::Udp {
 public:
  // The faults touch GETBULK only; GETNEXT keeps working under each of them. They are, in order:
  // none, no answer, error-status 5, the asked names returned with null values, and error-status 1
  // when more than 4 repetitions are asked.
  enum class Falla { kNinguna, kCallaGetBulk, kGetBulkGenErr, kGetBulkRepiteLaPregunta, kGetBulkGrandeSobre4 };

  // Turns the agent into a connection without threads or waiting: Enviar queues the answers at
  // once and Recibir takes them in order. An empty queue is reported as a timeout immediately, so
  // tests with a silent agent do not wait in real time.
  struct Conexion final : plataforma::ConexionUdp {
    // Not owned; the agent must outlive the connections it hands out.
    AgenteSnmpSimulado* agente;
    std::deque<std::string> pendientes;
    explicit Conexion(AgenteSnmpSimulado* a) : agente(a) {}
    base::Error FijarPlazo(std::chrono::milliseconds) override { return {}; }
    base::Error Enviar(std::string_view datos) override {
      // Counted before the agent decides whether to answer, so ignored requests are included.
      ++agente->datagramas;
      for (std::string& r : agente->Responder(datos)) pendientes.push_back(std::move(r));
      return {};
    }
    base::Resultado<std::string> Recibir(std::size_t) override {
      if (pendientes.empty()) return {{}, base::NewError("recibir: tiempo agotado")};
      std::string r = std::move(pendientes.front());
      pendientes.pop_front();
      return {std::move(r), {}};
    }
  };

  // Each connection gets its own answer queue but shares the objects, the fault settings and the
  // counters of the agent.
  base::Resultado<std::unique_ptr<plataforma::ConexionUdp>> Conectar(std::string_view, std::uint16_t,
                                                                     std::chrono::milliseconds) override {
    return {std::make_unique<Conexion>(this), {}};
  }

  // OID (as arcs, for the order) -> the value's TLV.
  std::map<std::vector<std::uint64_t>, std::pair<std::string, std::string>> objetos;
  int versionAceptada = -1;  // -1: any
  Falla falla = Falla::kNinguna;
  bool respuestaVieja = false;  // each answer preceded by one with another request-id
  int datagramas = 0;
  // PDU tags of the requests that passed the version check, in order of arrival. Requests dropped
  // for their version appear in datagramas but not here.
  std::vector<std::uint8_t> pdus;

  // Storing the same OID again replaces its value. The key is the list of arcs because text order
  // would put "1.10" before "1.2", while a walk needs 1.2 first.
  void Poner(const std::string& oid, const std::string& tlv) { objetos[Arcos(oid)] = {oid, tlv}; }

  // Splits at the dots: "1.3.10" gives {1, 3, 10}. After the last arc find returns npos, min turns
  // that into the end of the text, and i moves past it to end the loop. An empty or non-numeric
  // arc makes stoull throw.
  static std::vector<std::uint64_t> Arcos(const std::string& oid) {
    std::vector<std::uint64_t> a;
    std::size_t i = 0;
    while (i < oid.size()) {
      const std::size_t f = std::min(oid.find('.', i), oid.size());
      a.push_back(std::stoull(oid.substr(i, f - i)));
      i = f + 1;
    }
    return a;
  }

 private:
  // Opens the message from the outside in: each LeerTlv yields one element's content, and resto
  // holds what follows it. The two integers after the request-id mean error-status and error-index
  // in GETNEXT but non-repeaters and max-repetitions in GETBULK. The first is read only to reach
  // the second, so each name asked in a GETBULK is repeated.
  std::vector<std::string> Responder(std::string_view datos) {
    auto mensaje = LeerTlv(datos).valor;
    auto version = LeerTlv(mensaje.contenido).valor;
    auto comunidad = LeerTlv(version.resto).valor;
    auto pdu = LeerTlv(comunidad.resto).valor;
    auto id = LeerTlv(pdu.contenido).valor;
    auto a = LeerTlv(id.resto).valor;
    auto b = LeerTlv(a.resto).valor;
    auto lista = LeerTlv(b.resto).valor;
    const std::int64_t ver = EnteroSnmp(version.contenido);
    // A request in another version gets silence rather than an error, so the caller sees a
    // timeout.
    if (versionAceptada >= 0 && ver != versionAceptada) return {};
    pdus.push_back(pdu.tag);
    std::vector<std::string> pedidos;
    for (std::string_view resto = lista.contenido; !resto.empty();) {
      auto v = LeerTlv(resto).valor;
      resto = v.resto;
      // Only the name of each pair is decoded; the value sent with it plays no part in the answer.
      pedidos.push_back(DecodificarOid(LeerTlv(v.contenido).valor.contenido));
    }
    const std::int64_t maxRep = EnteroSnmp(b.contenido);
    std::int64_t estado = 0;
    std::int64_t indice = 0;
    std::string vinculos;
    const auto vinculo = [](const std::string& oid, const std::string& tlv) {
      return elementoBer(0x30, elementoBer(0x06, CodificarOid(oid)) + tlv);
    };
    // upper_bound finds the first object strictly after the name. Asking for a column without an
    // instance therefore gives its first row, and asking for a returned name gives the next one.
    const auto siguiente = [&](const std::string& oid) { return objetos.upper_bound(Arcos(oid)); };
    if (pdu.tag == kPduGetBulk) {
      if (falla == Falla::kCallaGetBulk) return {};
      if (falla == Falla::kGetBulkGenErr) estado = 5;
      if (falla == Falla::kGetBulkGrandeSobre4 && maxRep > 4) estado = 1;
      // One cursor for each requested column. It moves to the name just returned, so the following
      // repetition continues from there; the answer is ordered row by row across the columns.
      std::vector<std::string> pos = pedidos;
      // An error status set above skips the loop, and the answer then carries no pairs.
      for (std::int64_t r = 0; r < maxRep && estado == 0; ++r) {
        for (std::string& p : pos) {
          if (falla == Falla::kGetBulkRepiteLaPregunta) {
            // The cursor stays where it is, so the walk gets its own question back and makes no
            // progress.
            vinculos += vinculo(p, Hex("05 00"));
            continue;
          }
          auto it = siguiente(p);
          if (it == objetos.end()) {
            // Tag 0x82 is endOfMibView. A finished column goes on repeating its last name with
            // this mark while the other columns still advance.
            vinculos += vinculo(p, Hex("82 00"));
            continue;
          }
          vinculos += vinculo(it->second.first, it->second.second);
          p = it->second.first;
        }
      }
    } else {
      for (std::size_t i = 0; i < pedidos.size(); ++i) {
        auto it = siguiente(pedidos[i]);
        if (it == objetos.end()) {
          // Version 1 has no end mark inside the pairs: the whole answer fails with noSuchName (2)
          // and a position counted from 1. Version 2c keeps status 0 and marks only the finished
          // name.
          if (ver == kSnmpV1) {
            estado = 2;
            indice = static_cast<std::int64_t>(i) + 1;
            vinculos += vinculo(pedidos[i], Hex("05 00"));
          } else {
            vinculos += vinculo(pedidos[i], Hex("82 00"));
          }
          continue;
        }
        vinculos += vinculo(it->second.first, it->second.second);
      }
    }
    // Both answers share this frame and differ only in their request-id. 0xA2 is the tag of a
    // response PDU.
    const auto respuesta = [&](const std::string& idTlv) {
      const std::string cuerpo =
          idTlv + enteroBerPrueba(estado) + enteroBerPrueba(indice) + elementoBer(0x30, vinculos);
      return elementoBer(0x30, enteroBerPrueba(ver) + textoBer("public") + elementoBer(0xA2, cuerpo));
    };
    std::vector<std::string> salida;
    // The stale answer goes first, with the request-id raised by 1000, so the caller meets it
    // before the real one.
    if (respuestaVieja) salida.push_back(respuesta(enteroBerPrueba(EnteroSnmp(id.contenido) + 1000)));
    // Reuses the content bytes of the request-id as received, so the identifier comes back exactly
    // as it was sent.
    salida.push_back(respuesta(elementoBer(0x02, std::string(id.contenido))));
    return salida;
  }
};

// A table of n supplies as printers fill it (no class, no unit), with four colorants; and
// objects before and after it, as a whole agent has.
void LlenarTabla(AgenteSnmpSimulado& a, int n) {
  const std::string t = "1.3.6.1.2.1.43.11.1.1";
  a.Poner("1.3.6.1.2.1.43.10.2.1.4.1.1", enteroBerPrueba(1234));
  for (int i = 1; i <= n; ++i) {
    const std::string fila = ".1." + std::to_string(i);
    a.Poner(t + ".1" + fila, enteroBerPrueba(i));
    // Indices run 1, 2, 3, 4, 0 and repeat, so every fifth supply has no colorant.
    a.Poner(t + ".3" + fila, enteroBerPrueba(i % 5));
    a.Poner(t + ".5" + fila, enteroBerPrueba(i == 5 ? 4 : 3));
    // The trailing NUL has to be trimmed for the names to match "Supply 1".
    a.Poner(t + ".6" + fila, textoBer("Supply " + std::to_string(i) + std::string("\0", 1)));
    a.Poner(t + ".8" + fila, enteroBerPrueba(200));
    // Against the maximum of 200 set above, 2 * i makes the percentage equal the row number: row
    // 17 has 34 of 200, which is 17. Row 5 is the waste box and reports -3 instead.
    a.Poner(t + ".9" + fila, enteroBerPrueba(i == 5 ? -3 : 2 * i));
  }
  const std::vector<std::string> colores = {"cyan", "magenta", "yellow", "black"};
  for (std::size_t c = 0; c < colores.size(); ++c) {
    a.Poner("1.3.6.1.2.1.43.12.1.1.4.1." + std::to_string(c + 1), textoBer(colores[c]));
  }
  a.Poner("1.3.6.1.2.1.43.13.4.1.10.1.1", enteroBerPrueba(1));
}

void EsperarTablaDe17(const std::vector<Tinta>& t) {
  // ASSERT_EQ leaves only this helper, but that is enough to keep the indexing below within
  // bounds; the calling test goes on.
  ASSERT_EQ(t.size(), 17U);
  EXPECT_EQ(t[0].Nombre, "Supply 1");
  EXPECT_EQ(t[0].Color, "cyan");
  EXPECT_EQ(t[0].Tipo, "toner");
  EXPECT_EQ(t[0].Nivel, 1);
  EXPECT_EQ(t[3].Color, "black");
  EXPECT_EQ(t[4].Color, "");  // colorant index 0
  EXPECT_EQ(t[4].Tipo, "waste-toner");
  EXPECT_EQ(t[4].Nivel, -3);
  EXPECT_EQ(t[16].Nombre, "Supply 17");
  EXPECT_EQ(t[16].Nivel, 17);
}

// Far more time than the agent in memory needs, so the deadline does not influence the walks that
// use it.
auto Pronto() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

TEST(SuministrosSnmpRecorridoTest, GetBulkReadsTheTableInTwoRequests) {
  AgenteSnmpSimulado a;
  LlenarTabla(a, 17);
  auto [l, err] = SnmpSuministros(a, "10.0.0.9", {}, kSnmpV2c, Pronto());
  ASSERT_FALSE(err) << err.Mensaje();
  EsperarTablaDe17(l.tintas);
  EXPECT_TRUE(l.getBulk);
  EXPECT_EQ(l.pedidos, 2);  // 16 rows, then the 17th and the ends of every column
  // As many datagrams as requests: nothing was sent twice.
  EXPECT_EQ(a.datagramas, 2);
}

// What an agent does wrong with GETBULK, or a v1 agent: the walk goes on by GETNEXT and
// reads the same supplies.
TEST(SuministrosSnmpRecorridoTest, AgentsThatAnswerGetBulkWronglyAreWalkedByGetNext) {
  using Falla = AgenteSnmpSimulado::Falla;
  // getBulk is expected true even where the agent refused GETBULK or echoed it, and false only
  // where it stayed silent or the walk was in v1.
  struct Caso {
    std::string nombre;
    Falla falla;
    int version;        // of the walk
    int versionAgente;  // that the agent answers (-1: any)
    bool getBulk;       // whether GETBULK carried the walk
  };
  for (const Caso& c : std::vector<Caso>{
           {"silent to GETBULK", Falla::kCallaGetBulk, kSnmpV2c, -1, false},
           {"genErr to GETBULK", Falla::kGetBulkGenErr, kSnmpV2c, -1, true},
           {"GETBULK answered with the question", Falla::kGetBulkRepiteLaPregunta, kSnmpV2c, -1, true},
           {"tooBig above 4 rows", Falla::kGetBulkGrandeSobre4, kSnmpV2c, -1, true},
           {"v1 only", Falla::kNinguna, kSnmpV1, kSnmpV1, false},
       }) {
    AgenteSnmpSimulado a;
    LlenarTabla(a, 17);
    a.falla = c.falla;
    a.versionAceptada = c.versionAgente;
    auto [l, err] = SnmpSuministros(a, "10.0.0.9", {}, c.version, Pronto());
    ASSERT_FALSE(err) << c.nombre << ": " << err.Mensaje();
    SCOPED_TRACE(c.nombre);
    EsperarTablaDe17(l.tintas);
    EXPECT_EQ(l.getBulk, c.getBulk);
    if (c.falla == Falla::kGetBulkGrandeSobre4) {
      // The expected list has the length of the recorded one, so this checks that every request
      // was a GETBULK, whatever their number.
      EXPECT_EQ(a.pdus, std::vector<std::uint8_t>(a.pdus.size(), kPduGetBulk));  // smaller, but still bulk
    }
  }
}

TEST(SuministrosSnmpRecorridoTest, AnswersToEarlierRequestsAreIgnored) {
  AgenteSnmpSimulado a;
  LlenarTabla(a, 17);
  a.respuestaVieja = true;
  auto [l, err] = SnmpSuministros(a, "10.0.0.9", {}, kSnmpV2c, Pronto());
  ASSERT_FALSE(err) << err.Mensaje();
  EsperarTablaDe17(l.tintas);
}

TEST(SuministrosSnmpRecorridoTest, NoTableNoSupplies) {
  AgenteSnmpSimulado a;
  // This object lies before the supplies table, so each column asked for is already at its end,
  // and one request is enough to know it.
  a.Poner("1.3.6.1.2.1.43.10.2.1.4.1.1", enteroBerPrueba(1234));
  auto [l, err] = SnmpSuministros(a, "10.0.0.9", {}, kSnmpV2c, Pronto());
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(l.tintas.empty());
  EXPECT_EQ(l.pedidos, 1);
}

TEST(SuministrosSnmpRecorridoTest, AVeryLongTableIsCutAtItsLimit) {
  AgenteSnmpSimulado a;
  LlenarTabla(a, 600);
  auto [l, err] = SnmpSuministros(a, "10.0.0.9", {}, kSnmpV2c, Pronto());
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(l.tintas.size(), kMaxFilasSuministros);
  // At 16 rows a request, all 600 rows would take 38 requests; the bound shows that the walk stops
  // at the limit instead of reading everything and cutting afterwards.
  EXPECT_LE(l.pedidos, 17);
}

TEST(SuministrosSnmpRecorridoTest, SilenceOrNoTimeLeftGivesAnErrorAndNoSupplies) {
  AgenteSnmpSimulado mudo;
  mudo.versionAceptada = 3;  // answers nothing
  auto [l, err] = SnmpSuministros(mudo, "10.0.0.9", {.espera = milliseconds(10)}, kSnmpV1, Pronto());
  EXPECT_TRUE(err);
  EXPECT_TRUE(l.tintas.empty());
  EXPECT_EQ(mudo.datagramas, 1);  // an agent that did not answer v2c is asked once in v1

  AgenteSnmpSimulado a;
  LlenarTabla(a, 3);
  // The deadline has already arrived when the walk starts, so it must fail before sending
  // anything.
  auto [l2, err2] = SnmpSuministros(a, "10.0.0.9", {}, kSnmpV2c, std::chrono::steady_clock::now());
  EXPECT_TRUE(err2);
  EXPECT_EQ(a.datagramas, 0);
}

// The enrichment asks for the supplies over SNMP only when IPP gave none, and IPP's win
// whenever they come.
TEST(SuministrosSnmpRecorridoTest, TheEnrichmentReadsSnmpSuppliesOnlyWithoutIppOnes) {
  const Tinta snmp{.Nombre = "Toner SNMP", .Tipo = "toner", .Nivel = 40, .Bajo = 15};
  // respondioSnmp is the flag handed to the supplies query. An error-status counts as an answer,
  // since the agent did speak, while a timeout does not. In the first row it is false only because
  // the query is never made.
  struct Caso {
    std::string nombre;
    std::optional<AtributosIPP> ipp;  // none: IPP fails
    base::Error errorSnmp;            // of the printer query
    bool pideSuministros;
    bool respondioSnmp;
    std::vector<std::string> tintas;
  };
  for (const Caso& c : std::vector<Caso>{
           {"IPP with supplies", AtributosIPP{{"marker-names", {"Toner IPP"}}}, {}, false, false, {"Toner IPP"}},
           {"IPP without marker-names",
            AtributosIPP{{"printer-make-and-model", {"X"}}},
            {},
            true,
            true,
            {"Toner SNMP"}},
           {"no IPP answer", std::nullopt, {}, true, true, {"Toner SNMP"}},
           {"no IPP answer, SNMP refusing the query",
            std::nullopt,
            base::Wrap("SNMP: error-status 2", {ErrSNMPErrorStatus}),
            true,
            true,
            {"Toner SNMP"}},
           {"no IPP answer, SNMP silent to v2c",
            std::nullopt,
            base::NewError("recibir: tiempo agotado"),
            true,
            false,
            {"Toner SNMP"}},
       }) {
    RedImpresoras red;
    red.ipp = [&](const std::string&) -> base::Resultado<AtributosIPP> {
      if (c.ipp) return {*c.ipp, {}};
      return {{}, base::NewError("IPP: sin respuesta")};
    };
    red.snmp = [&](const std::string&) -> base::Resultado<MapaSNMP> {
      if (c.errorSnmp) return {{}, c.errorSnmp};
      return {MapaSNMP{{std::string(kOidNumeroSerie), "S1"}}, {}};
    };
    bool pedido = false;
    bool respondio = false;
    // Records that the walk was asked for and with which flag; both variables keep their initial
    // false when it is not called.
    red.suministros = [&](const std::string&, bool r, std::chrono::steady_clock::time_point) {
      pedido = true;
      respondio = r;
      return base::Resultado<std::vector<Tinta>>{{snmp}, {}};
    };
    Impresora p;
    ConsultarImpresoraRed(red, "10.0.0.9", p);
    EXPECT_EQ(pedido, c.pideSuministros) << c.nombre;
    EXPECT_EQ(respondio, c.respondioSnmp) << c.nombre;
    std::vector<std::string> nombres;
    for (const Tinta& t : p.Tintas) nombres.push_back(t.Nombre);
    EXPECT_EQ(nombres, c.tintas) << c.nombre;
  }
}

// An IPP answer slower than two thirds of the deadline: the walk runs beside it, and IPP's
// supplies, when they come, are the ones reported. IPP answers only once the walk was asked.
TEST(SuministrosSnmpRecorridoTest, ASlowIppStillWinsOverTheWalk) {
  // Links the two calls: the walk fulfils the promise and IPP waits for it. A second walk would
  // make set_value throw, so the test also relies on a single call.
  std::promise<void> pedido;
  std::shared_future<void> pedidoVisto = pedido.get_future().share();
  RedImpresoras red;
  red.plazo = milliseconds(300);
  red.ipp = [pedidoVisto](const std::string&) -> base::Resultado<AtributosIPP> {
    // The wait is bounded so that a walk that never starts beside IPP fails the test instead of
    // hanging it.
    EXPECT_EQ(pedidoVisto.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return {AtributosIPP{{"marker-names", {"Toner IPP"}}}, {}};
  };
  red.snmp = [](const std::string&) -> base::Resultado<MapaSNMP> { return {MapaSNMP{}, {}}; };
  red.suministros = [&](const std::string&, bool, std::chrono::steady_clock::time_point) {
    pedido.set_value();
    return base::Resultado<std::vector<Tinta>>{{Tinta{.Nombre = "Toner SNMP"}}, {}};
  };
  Impresora p;
  ConsultarImpresoraRed(red, "10.0.0.9", p);
  ASSERT_EQ(p.Tintas.size(), 1U);
  EXPECT_EQ(p.Tintas[0].Nombre, "Toner IPP");
}

}  // namespace
}  // namespace collector
