/*
 * Checks the IPP side of the printer collector with messages built byte by byte, from the request
 * for one URL up to a full query over HTTP. Atributo and Respuesta assemble the wire bytes,
 * ParsearIpp turns these into a map from attribute name to a list of strings, and AplicarIpp
 * carries that map into an Impresora. The query tests put HttpGuionado in the network's place, so
 * IppConsultar goes through building, posting, decoding and falling back to the next URL without a
 * printer.
 */
#include "collector/ipp.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "base/formato.h"
#include "support/bytes.h"

namespace collector {
namespace {

using pruebas::AHex;
using pruebas::Hex;

// One attribute as written on the wire.
std::string Atributo(std::uint8_t tag, std::string_view nombre, std::string_view valor) {
  // Both lengths take two bytes, high byte first, so a 300-byte value is announced as 01 2C. An
  // empty nombre gives the length 00 00, which in IPP adds one more value to the attribute before
  // it.
  std::string a(1, static_cast<char>(tag));
  a += static_cast<char>(nombre.size() >> 8U);
  a += static_cast<char>(nombre.size() & 0xFFU);
  a += nombre;
  a += static_cast<char>(valor.size() >> 8U);
  a += static_cast<char>(valor.size() & 0xFFU);
  a += valor;
  return a;
}

// Wraps atributos in a complete message: version, status, request id 1, the operation group (01)
// with its charset, the printer group (04) and the end tag (03). estado is hex text, and its
// default 00 00 means success. The charset is there in every answer, so tests can check that it
// survives when later bytes are lost.
std::string Respuesta(const std::string& atributos, std::string estado = "00 00") {
  return Hex("02 00") + Hex(estado) + Hex("00 00 00 01 01") + Atributo(0x47, "attributes-charset", "utf-8") +
         Hex("04") + atributos + Hex("03");
}

TEST(IppPedidoTest, BytesForTheFirstUrl) {
  const std::string pedido = PedidoIpp("https://192.168.1.20:631/ipp/print");
  // The total is 9 header bytes, 28 for the charset, 34 for the language, 49 for the printer URI,
  // 28 for the requested attributes and 1 end tag. The 49 are 33 of address, 11 of name and 5 of
  // tag and lengths.
  EXPECT_EQ(pedido.size(), 149U);
  const std::string uri = "ipps://192.168.1.20:631/ipp/print";
  EXPECT_EQ(uri.size(), 33U);
  EXPECT_EQ(AHex(pedido),
            AHex(Hex("02 00 00 0B 00 00 00 01 01") + Atributo(0x47, "attributes-charset", "utf-8") +
                 Atributo(0x48, "attributes-natural-language", "es") + Atributo(0x45, "printer-uri", uri) +
                 Atributo(0x44, "requested-attributes", "all") + Hex("03")));
  EXPECT_NE(PedidoIpp("http://10.0.0.1:631/ipp").find("ipp://10.0.0.1:631/ipp"), std::string::npos);
  // An unbracketed IPv6 address passes through as it came; PedidoIpp swaps the scheme and adds no
  // brackets.
  EXPECT_NE(PedidoIpp("http://fe80::10:631/ipp").find("ipp://fe80::10:631/ipp"), std::string::npos);
}

TEST(IppPedidoTest, ThePrinterUriForASchemeInAnyLetterCase) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"https://10.0.0.1:631/ipp/print", "ipps://10.0.0.1:631/ipp/print"},
      {"HTTPS://10.0.0.1:631/ipp/print", "ipps://10.0.0.1:631/ipp/print"},
      {"Https://[fe80::10]:631/ipp/print", "ipps://[fe80::10]:631/ipp/print"},
      {"http://10.0.0.1:631/ipp", "ipp://10.0.0.1:631/ipp"},
      {"HTTP://impresora.lan:631/ipp", "ipp://impresora.lan:631/ipp"},
      {"hTtP://10.0.0.1:631/ipp/print", "ipp://10.0.0.1:631/ipp/print"},
  };
  for (const auto& [url, uri] : casos) {
    EXPECT_NE(PedidoIpp(url).find(Atributo(0x45, "printer-uri", uri)), std::string::npos) << url;
  }
}

TEST(IppParsearTest, ValueTags) {
  struct Caso {
    std::string nombre;
    std::string atributo;
    std::vector<std::string> valores;  // empty: the attribute is absent
  };
  // The bytes 00 00 13 88 are 5000, and FF FF FF FD is -3 in signed 32-bit form. A value that
  // can't be used is left out without failing the message. In a value with a language, the two
  // lengths must account for all of it: 00 02 en 00 04 ACME fills its 10 bytes, while 00 02 en 00
  // 01 xy covers 7 of 8 and is dropped.
  for (const Caso& c : std::vector<Caso>{
           {"integer", Atributo(0x21, "a", Hex("00 00 13 88")), {"5000"}},
           {"negative integer", Atributo(0x21, "a", Hex("FF FF FF FD")), {"-3"}},
           {"enum", Atributo(0x23, "a", Hex("00 00 00 03")), {"3"}},
           {"integer of 2 bytes", Atributo(0x21, "a", Hex("00 03")), {}},
           {"boolean 1", Atributo(0x22, "a", Hex("01")), {"true"}},
           {"boolean 0", Atributo(0x22, "a", Hex("00")), {"false"}},
           {"boolean 2", Atributo(0x22, "a", Hex("02")), {"false"}},
           {"keyword", Atributo(0x44, "a", "toner-low"), {"toner-low"}},
           {"text kept unchanged", Atributo(0x41, "a", " ACME \n"), {" ACME \n"}},
           {"uri", Atributo(0x45, "a", "ipp://x/"), {"ipp://x/"}},
           {"empty text", Atributo(0x41, "a", ""), {""}},
           {"out-of-band unknown", Atributo(0x12, "a", ""), {}},
           {"dateTime", Atributo(0x31, "a", std::string(11, '\0')), {}},
           {"resolution", Atributo(0x32, "a", std::string(9, '\0')), {}},
           {"textWithLanguage", Atributo(0x35, "a", Hex("00 02") + "en" + Hex("00 04") + "ACME"), {"ACME"}},
           {"nameWithLanguage", Atributo(0x36, "a", Hex("00 05") + "es-ES" + Hex("00 05") + "Negro"), {"Negro"}},
           {"with language, none named", Atributo(0x35, "a", Hex("00 00 00 01") + "x"), {"x"}},
           {"with language, empty text", Atributo(0x36, "a", Hex("00 02") + "en" + Hex("00 00")), {""}},
           {"with language, lengths short of the value",
            Atributo(0x35, "a", Hex("00 02") + "en" + Hex("00 01") + "xy"),
            {}},
           {"with language, text past the value", Atributo(0x35, "a", Hex("00 02") + "en" + Hex("00 09") + "xy"), {}},
           {"with language, language past the value", Atributo(0x35, "a", Hex("00 09") + "en"), {}},
           {"with language, one byte", Atributo(0x36, "a", "x"), {}},
       }) {
    auto [mapa, err] = ParsearIpp(Respuesta(c.atributo));
    ASSERT_FALSE(err) << c.nombre;
    if (c.valores.empty()) {
      // An indexed read would insert the missing key, so absence is tested with contains. Empty
      // text is another case: the key is present with one empty value.
      EXPECT_FALSE(mapa.contains("a")) << c.nombre;
    } else {
      EXPECT_EQ(mapa["a"], c.valores) << c.nombre;
    }
  }
}

TEST(IppParsearTest, ExtraValuesAndTheCurrentName) {
  // A value with an empty name joins the name last seen, so cyan and black form one list. The 05
  // byte opens another group, and parsing goes on past it into the same map: marker-levels is
  // still read, 2D being 45.
  const std::string r = Respuesta(Atributo(0x44, "marker-names", "cyan") + Atributo(0x44, "", "black") +
                                  Atributo(0x31, "sin-valor", std::string(11, '\0')) + Atributo(0x44, "", "huérfano") +
                                  Hex("05") + Atributo(0x21, "marker-levels", Hex("00 00 00 2D")));
  auto [mapa, err] = ParsearIpp(r);
  ASSERT_FALSE(err);
  EXPECT_EQ(mapa["marker-names"], (std::vector<std::string>{"cyan", "black"}));
  // The skipped value's name is still the current one, so the next extra value lands there.
  EXPECT_EQ(mapa["sin-valor"], (std::vector<std::string>{"huérfano"}));
  EXPECT_EQ(mapa["marker-levels"], (std::vector<std::string>{"45"}));
  EXPECT_EQ(mapa["attributes-charset"], (std::vector<std::string>{"utf-8"}));
}

TEST(IppParsearTest, StatusCodesAndTruncation) {
  struct Caso {
    std::string nombre;
    std::string respuesta;
    std::string error;
  };
  // Five bytes can't hold the 8-byte header, so the message is refused although its status bytes
  // read 00 00. Statuses up to 00 FF count as success, and a bare header with no groups is
  // accepted as an empty answer.
  for (const Caso& c : std::vector<Caso>{
           {"5 bytes", Hex("02 00 00 00 00"), "IPP: respuesta corta"},
           {"not found", Respuesta("", "04 06"), "IPP: estado 0x0406"},
           {"server error", Respuesta("", "05 00"), "IPP: estado 0x0500"},
           {"successful-ok-ignored-or-substituted", Respuesta("", "00 01"), ""},
           {"last successful code", Respuesta("", "00 FF"), ""},
           {"header only", Hex("02 00 00 00 00 00 00 01"), ""},
       }) {
    EXPECT_EQ(ParsearIpp(c.respuesta).error.Mensaje(), c.error) << c.nombre;
  }
  // A cut anywhere inside an attribute keeps what came before it.
  const std::string completa = Respuesta(Atributo(0x41, "printer-make-and-model", "ACME Laser"));
  // A tag byte and two length bytes stand before the name, so stepping back 3 lands on the start
  // of the attribute. The loop ends before size() - 1 because a cut there would drop just the 03
  // end tag and leave the attribute whole.
  const std::size_t inicioSegundo = completa.find("printer-make") - 3;
  for (std::size_t corte = inicioSegundo; corte < completa.size() - 1; ++corte) {
    auto [mapa, err] = ParsearIpp(completa.substr(0, corte));
    ASSERT_FALSE(err) << corte;
    EXPECT_FALSE(mapa.contains("printer-make-and-model")) << corte;
    EXPECT_EQ(mapa["attributes-charset"], std::vector<std::string>{"utf-8"}) << corte;
  }
}

// Make and model, device id and supplies sent with a language, as some multifunction
// printers do, give the printer as their plain forms would.
TEST(IppParsearTest, LanguageTaggedValuesReachThePrinter) {
  // Lays out the value as a length and the language, then a length and the text. The tag passed in
  // chooses between text (0x35) and name (0x36).
  const auto conIdioma = [](std::uint8_t tag, std::string_view nombre, std::string_view texto) {
    std::string v = Hex("00 05") + "en-us";
    v += static_cast<char>(texto.size() >> 8U);
    v += static_cast<char>(texto.size() & 0xFFU);
    v += texto;
    return Atributo(tag, nombre, v);
  };
  const std::string r =
      Respuesta(conIdioma(0x35, "printer-make-and-model", "Brother MFC-J5320DW") +
                conIdioma(0x35, "printer-device-id", "MFG:Brother;CMD:PJL;MDL:MFC-J5320DW;") +
                conIdioma(0x36, "marker-names", "Black") + conIdioma(0x36, "", "Cyan") +
                conIdioma(0x36, "marker-colors", "#000000") + conIdioma(0x36, "", "#00FFFF") +
                Atributo(0x44, "marker-types", "ink-cartridge") + Atributo(0x44, "", "ink-cartridge") +
                Atributo(0x21, "marker-levels", Hex("00 00 00 50")) + Atributo(0x21, "", Hex("FF FF FF FD")));
  auto [a, err] = ParsearIpp(r);
  ASSERT_FALSE(err);
  Impresora p;
  AplicarIpp(a, p);
  // The model comes from printer-make-and-model and the maker from the MFG field of the device id,
  // so both must have lost their language prefix. Among the levels, hex 50 is 80, and -3 is stored
  // as it is.
  EXPECT_EQ(p.Modelo, "Brother MFC-J5320DW");
  EXPECT_EQ(p.Fabricante, "Brother");
  ASSERT_EQ(p.Tintas.size(), 2U);
  EXPECT_EQ(p.Tintas[0].Nombre, "Black");
  EXPECT_EQ(p.Tintas[0].Color, "#000000");
  EXPECT_EQ(p.Tintas[0].Nivel, 80);
  EXPECT_EQ(p.Tintas[1].Nombre, "Cyan");
  EXPECT_EQ(p.Tintas[1].Color, "#00FFFF");
  EXPECT_EQ(p.Tintas[1].Tipo, "ink-cartridge");
  EXPECT_EQ(p.Tintas[1].Nivel, -3);
}

TEST(IppDeviceIdTest, FirstMatchingField) {
  struct Caso {
    std::string id;
    std::string mfg, mdl;
  };
  // Keys match in any letter case, and spaces around key and value are dropped. The order of
  // fields in the id decides, not the order of the keys asked for: Primero is returned although
  // MDL is listed before MODEL. A field splits at its first colon, which keeps A:B whole, and a
  // piece without a colon is passed over.
  for (const Caso& c : std::vector<Caso>{
           {"MFG:Acme;CMD:PCL;MDL:Laser 100;", "Acme", "Laser 100"},
           {" manufacturer : Acme ; Model:Laser 100", "Acme", "Laser 100"},
           {"MODEL:Primero;MDL:Segundo;MFG:A:B", "A:B", "Primero"},
           {"sin dos puntos;MFG;MDL:X", "", "X"},
           {"", "", ""},
       }) {
    EXPECT_EQ(CampoDeviceId(c.id, {"MFG", "MANUFACTURER"}), c.mfg) << c.id;
    EXPECT_EQ(CampoDeviceId(c.id, {"MDL", "MODEL"}), c.mdl) << c.id;
  }
}

TEST(IppAplicarTest, SuppliesFromParallelLists) {
  Impresora p;
  // marker-names sets how many supplies there are, and the other lists are matched to it by
  // position. The fourth low level, 99, has no name and is ignored. The single toner type goes to
  // cyan alone and is not repeated. A level that is missing or unreadable becomes -2, and a low
  // mark of 0 or abc becomes 15.
  AplicarIpp({{"marker-names", {"cyan", "black", "magenta"}},
              {"marker-colors", {"#00FFFF", "#000000"}},
              {"marker-types", {"toner"}},
              {"marker-levels", {"45", "x", "-3"}},
              {"marker-low-levels", {"10", "0", "abc", "99"}}},
             p);
  ASSERT_EQ(p.Tintas.size(), 3U);
  EXPECT_EQ(p.Tintas[0].Nombre, "cyan");
  EXPECT_EQ(p.Tintas[0].Color, "#00FFFF");
  EXPECT_EQ(p.Tintas[0].Tipo, "toner");
  EXPECT_EQ(p.Tintas[0].Nivel, 45);
  EXPECT_EQ(p.Tintas[0].Bajo, 10);
  EXPECT_EQ(p.Tintas[1].Tipo, "");
  EXPECT_EQ(p.Tintas[1].Nivel, -2);
  EXPECT_EQ(p.Tintas[1].Bajo, 15);
  EXPECT_EQ(p.Tintas[2].Color, "");
  EXPECT_EQ(p.Tintas[2].Nivel, -3);
  EXPECT_EQ(p.Tintas[2].Bajo, 15);

  Impresora q;
  AplicarIpp({{"marker-names", {"cyan", "black"}}, {"marker-levels", {"45"}}}, q);
  ASSERT_EQ(q.Tintas.size(), 2U);
  EXPECT_EQ(q.Tintas[1].Nivel, -2);
  Impresora sinNombres;
  // Without names nothing fixes the number of supplies, so levels and colors on their own create
  // none.
  AplicarIpp({{"marker-levels", {"45"}}, {"marker-colors", {"red"}}}, sinNombres);
  EXPECT_TRUE(sinNombres.Tintas.empty());
}

TEST(IppAplicarTest, AlertsAndSeverity) {
  struct Caso {
    std::vector<std::string> razones;
    std::string errorWin32;
    std::vector<std::string> alertas;
    std::string error;
  };
  // Alertas keeps the reasons as sent, minus empty ones and none, while Error ends with the
  // gravest word, counting the one already there: SIN_TONER replaces POCO_PAPEL. The two
  // marker-waste rows differ in their ending. With -report the reason is listed but leaves Error
  // alone; without it REQUIERE_SERVICIO takes the place of POCO_TONER.
  for (const Caso& c : std::vector<Caso>{
           {{"media-low-warning", "toner-empty-error", "none"},
            "POCO_PAPEL",
            {"media-low-warning", "toner-empty-error"},
            "SIN_TONER"},
           {{"door-open-report"}, "SIN_PAPEL", {"door-open-report"}, "SIN_PAPEL"},
           {{"cover-open"}, "BANDEJA_LLENA", {"cover-open"}, "PUERTA_ABIERTA"},
           {{"cover-open"}, "SIN_CONEXION", {"cover-open"}, "PUERTA_ABIERTA"},
           {{"media-jam-error", "media-empty-error"}, "", {"media-jam-error", "media-empty-error"}, "ATASCO"},
           {{"marker-waste-full-warning-report"}, "", {"marker-waste-full-warning-report"}, ""},
           {{"marker-waste-full-warning"}, "POCO_TONER", {"marker-waste-full-warning"}, "REQUIERE_SERVICIO"},
           {{"", "none", "other-error"}, "", {"other-error"}, ""},
       }) {
    Impresora p{.Error = c.errorWin32};
    AplicarIpp({{"printer-state-reasons", c.razones}}, p);
    EXPECT_EQ(p.Alertas, c.alertas) << c.razones.front();
    EXPECT_EQ(p.Error, c.error) << c.razones.front();
  }
  EXPECT_EQ(SeveridadAlerta(""), 0);
  EXPECT_EQ(SeveridadAlerta("BANDEJA_LLENA"), 0);
  EXPECT_EQ(PalabraAlerta("interlock-open"), "PUERTA_ABIERTA");
  EXPECT_EQ(PalabraAlerta("media-needed"), "SIN_PAPEL");
  EXPECT_EQ(PalabraAlerta("toner-low-warning"), "");
}

TEST(IppAplicarTest, CountersAndFieldPrecedence) {
  struct Caso {
    std::string nombre;
    AtributosIPP a;
    std::string modelo, fabricante, firmware;
    std::optional<std::int64_t> contador;
  };
  // Without printer-make-and-model, the model is joined from the device id's maker and model, and
  // Laser alone gets no leading space. Impressions are used when above zero: 5000 wins over a
  // sheet count, but 0 gives way to 1520. When neither can be used, as with -4 and mil, the
  // counter stays unset instead of becoming 0.
  for (const Caso& c : std::vector<Caso>{
           {"make and model wins",
            {{"printer-make-and-model", {" ACME Laser 9 "}},
             {"printer-device-id", {"MFG:Acme;MDL:Otro;"}},
             {"printer-firmware-string-version", {"1.2.3", "4.5"}}},
            "ACME Laser 9",
            "Acme",
            "1.2.3",
            std::nullopt},
           {"device id MFG and MDL",
            {{"printer-device-id", {"MFG:Acme;CMD:PCL;MDL:Laser 100;"}}},
            "Acme Laser 100",
            "Acme",
            "",
            std::nullopt},
           {"device id MANUFACTURER and MODEL",
            {{"printer-device-id", {"manufacturer: Acme ; model :Laser 100"}}},
            "Acme Laser 100",
            "Acme",
            "",
            std::nullopt},
           {"only a model", {{"printer-device-id", {"MDL:Laser"}}}, "Laser", "", "", std::nullopt},
           {"impressions win",
            {{"printer-impressions-completed", {"5000"}}, {"printer-media-sheets-completed", {"1520"}}},
            "",
            "",
            "",
            5000},
           {"impressions 0, sheets 1520",
            {{"printer-impressions-completed", {"0"}}, {"printer-media-sheets-completed", {"1520"}}},
            "",
            "",
            "",
            1520},
           {"negative and unparsable counters",
            {{"printer-impressions-completed", {"-4"}}, {"printer-media-sheets-completed", {"mil"}}},
            "",
            "",
            "",
            std::nullopt},
       }) {
    // The old values prove that AplicarIpp overwrites these three fields even when the answer has
    // nothing for them.
    Impresora p{.Fabricante = "viejo", .Modelo = "viejo", .Firmware = "viejo"};
    AplicarIpp(c.a, p);
    EXPECT_EQ(p.Modelo, c.modelo) << c.nombre;
    EXPECT_EQ(p.Fabricante, c.fabricante) << c.nombre;
    EXPECT_EQ(p.Firmware, c.firmware) << c.nombre;
    EXPECT_EQ(p.ContadorPaginas, c.contador) << c.nombre;
  }
}

// An HTTP client of canned answers by URL; every request is recorded.
class HttpGuionado final : public plataforma::ClienteHttp {
 public:
  // Records the request before looking for an answer, so failed attempts are counted too. A URL
  // with no entry plays a host that refuses the connection, which lets a test list just the URLs
  // that respond.
  base::Resultado<plataforma::RespuestaHttp> Hacer(const plataforma::PedidoHttp& pedido, std::stop_token) override {
    const std::lock_guard lock(mu);
    pedidos.push_back(pedido);
    auto it = respuestas.find(pedido.url);
    if (it == respuestas.end()) return {{}, base::Errorf("Post %q: connection refused", pedido.url)};
    return it->second;
  }
  std::mutex mu;
  std::map<std::string, base::Resultado<plataforma::RespuestaHttp>> respuestas;
  std::vector<plataforma::PedidoHttp> pedidos;
};

plataforma::RespuestaHttp Http(int estado, std::string cuerpo) {
  plataforma::RespuestaHttp r;
  r.estado = estado;
  r.cuerpo = std::move(cuerpo);
  return r;
}

TEST(IppConsultarTest, ThreeUrlsInOrderWithThePrinterSettings) {
  HttpGuionado http;
  http.respuestas["http://10.0.0.5:631/ipp"] = {Http(200, Respuesta(Atributo(0x41, "printer-make-and-model", "M"))),
                                                {}};
  auto [mapa, err] = IppConsultar(http, "10.0.0.5");
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(mapa["printer-make-and-model"], std::vector<std::string>{"M"});
  ASSERT_EQ(http.pedidos.size(), 3U);
  EXPECT_EQ(http.pedidos[0].url, "https://10.0.0.5:631/ipp/print");
  EXPECT_EQ(http.pedidos[1].url, "http://10.0.0.5:631/ipp/print");
  for (const auto& p : http.pedidos) {
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.cabeceras, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/ipp"}}));
    EXPECT_EQ(p.limite, std::chrono::milliseconds(4000));
    EXPECT_FALSE(p.verificarTLS);
    EXPECT_FALSE(p.usarProxy);
    EXPECT_EQ(p.maxCuerpo, 262144U);
    // The body is rebuilt for each URL, because the printer-uri inside it has to name the address
    // being asked.
    EXPECT_EQ(p.cuerpo, PedidoIpp(p.url));
  }
}

TEST(IppConsultarTest, StatusAndDecodingFailuresMoveOnAndTheLastErrorIsReturned) {
  HttpGuionado http;
  // A 404 sends the query on to plain http, where a message holding just the charset already
  // counts as success. The third URL is therefore not asked.
  http.respuestas["https://10.0.0.5:631/ipp/print"] = {Http(404, ""), {}};
  http.respuestas["http://10.0.0.5:631/ipp/print"] = {Http(200, Respuesta("")), {}};
  auto [mapa, err] = IppConsultar(http, "10.0.0.5");
  ASSERT_FALSE(err);
  EXPECT_EQ(http.pedidos.size(), 2U);

  HttpGuionado todoMal;
  // Every URL fails in its own way, and the last failure decides the text returned. Changing the
  // third answer afterwards shows its three forms: an HTTP status gets the URL in front, while
  // connection and decoding errors pass through unchanged.
  todoMal.respuestas["https://10.0.0.5:631/ipp/print"] = {Http(200, Respuesta("", "04 06")), {}};
  todoMal.respuestas["http://10.0.0.5:631/ipp/print"] = {Http(200, Hex("01 02 03 04 05")), {}};
  todoMal.respuestas["http://10.0.0.5:631/ipp"] = {Http(500, ""), {}};
  EXPECT_EQ(IppConsultar(todoMal, "10.0.0.5").error.Mensaje(), "IPP http://10.0.0.5:631/ipp: HTTP 500");
  todoMal.respuestas.erase("http://10.0.0.5:631/ipp");
  EXPECT_EQ(IppConsultar(todoMal, "10.0.0.5").error.Mensaje(), "Post \"http://10.0.0.5:631/ipp\": connection refused");
  todoMal.respuestas["http://10.0.0.5:631/ipp"] = {Http(200, Respuesta("", "04 06")), {}};
  EXPECT_EQ(IppConsultar(todoMal, "10.0.0.5").error.Mensaje(), "IPP: estado 0x0406");
}

TEST(IppConsultarTest, IPv6GoesInBracketsToTheUrlAndThePrinterUri) {
  HttpGuionado http;
  EXPECT_TRUE(IppConsultar(http, "fe80::10", {.puerto = 8631}).error);  // nothing answers
  ASSERT_EQ(http.pedidos.size(), 3U);
  // The address is given bare and gets brackets in the URL, since otherwise its colons could not
  // be told from the one before the port.
  EXPECT_EQ(http.pedidos[0].url, "https://[fe80::10]:8631/ipp/print");
  EXPECT_NE(http.pedidos[0].cuerpo.find("ipps://[fe80::10]:8631/ipp/print"), std::string::npos);
  EXPECT_EQ(http.pedidos[2].url, "http://[fe80::10]:8631/ipp");
}

TEST(IppConsultarTest, ABodyOverTheCapIsDecodedFromItsFirstBytes) {
  HttpGuionado http;
  std::string grande = Respuesta(Atributo(0x41, "printer-make-and-model", "M"));
  grande.pop_back();  // no end tag: the filler below is one long attribute cut by the cap
  // A length field holds at most 65535, hence values of 60000 bytes. The message grows from 60078
  // bytes in steps of 60005 to 300098, five values in all. HttpGuionado returns the full body, so
  // the cut happens in IppConsultar: the fourth value ends at byte 240093, inside the cap.
  grande += Atributo(0x41, "relleno", std::string(60000, 'x'));
  while (grande.size() < 300000) grande += Atributo(0x41, "", std::string(60000, 'x'));
  http.respuestas["https://h:631/ipp/print"] = {Http(200, grande), {}};
  auto [mapa, err] = IppConsultar(http, "h");
  ASSERT_FALSE(err);
  EXPECT_EQ(mapa["printer-make-and-model"], std::vector<std::string>{"M"});
  EXPECT_EQ(mapa["relleno"].size(), 4U);  // the fifth value runs past 262144 bytes
}

}  // namespace
}  // namespace collector
