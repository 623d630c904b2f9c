/*
 * Checks how network printers are filled in over IPP and SNMP, and how a local printer borrows
 * data from its network twin. Red turns a Guion into the two query functions that
 * CompletarImpresorasRed calls, and the index in the address map tells which list entry an answer
 * belongs to. Queries can outlast that call, so script and gate are held by shared pointers.
 * UnirDuplicadas is tested on ready-made lists, without queries.
 */
#include "collector/impresoras_red.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

namespace collector {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A gate that holds the queries of silent printers until the test opens it. Shared, since
// those queries outlive the call under test.
struct Compuerta {
  std::mutex mu;
  std::condition_variable cv;
  bool abierta = false;
  // The predicate covers spurious wake-ups and a gate that was opened before the wait began.
  void Esperar() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return abierta; });
  }
  // Opening is for good. notify_all is needed because several queries, such as the IPP and SNMP
  // ones of a printer, may be waiting.
  void Abrir() {
    const std::lock_guard lock(mu);
    abierta = true;
    cv.notify_all();
  }
};

// Printers by address: what each one answers over each protocol.
struct Guion {
  std::map<std::string, AtributosIPP> ipp;
  std::map<std::string, MapaSNMP> snmp;
  std::set<std::string> silenciosas;
  std::set<std::string> rotas;  // their IPP query throws
};

// The script is copied to the heap and owned by the lambdas, since a query held at the gate may
// still read it after the caller's Guion is gone. An address missing from a protocol's map answers
// with an error.
RedImpresoras Red(const Guion& g, std::shared_ptr<Compuerta> compuerta, milliseconds plazo = milliseconds(12000)) {
  auto guion = std::make_shared<const Guion>(g);
  RedImpresoras red;
  red.plazo = plazo;
  red.ipp = [guion, compuerta](const std::string& dir) -> base::Resultado<AtributosIPP> {
    // The wait comes before the lookups, so a silent address gives neither data nor an error until
    // the gate opens.
    if (guion->silenciosas.contains(dir)) compuerta->Esperar();
    if (guion->rotas.contains(dir)) throw std::runtime_error("fallo inesperado");
    auto it = guion->ipp.find(dir);
    if (it == guion->ipp.end()) return {{}, base::NewError("connection refused")};
    return {it->second, {}};
  };
  red.snmp = [guion, compuerta](const std::string& dir) -> base::Resultado<MapaSNMP> {
    if (guion->silenciosas.contains(dir)) compuerta->Esperar();
    auto it = guion->snmp.find(dir);
    if (it == guion->snmp.end()) return {{}, base::NewError("i/o timeout")};
    return {it->second, {}};
  };
  return red;
}

const std::string kSerie(kOidNumeroSerie), kPaginas(kOidContadorPaginas), kDescripcion(kOidDescripcion);

// No query may start for an empty address map, which is why the lambda can capture a local by
// reference.
TEST(ImpresorasRedTest, NoAddressesReturnAtOnceWithoutQueries) {
  std::atomic<int> consultas = 0;
  RedImpresoras red;
  red.snmp = [&](const std::string&) -> base::Resultado<MapaSNMP> {
    ++consultas;
    return {};
  };
  std::vector<Impresora> lista = {{.Nombre = "USB", .Driver = "X"}};
  CompletarImpresorasRed(red, lista, {});
  EXPECT_EQ(consultas, 0);
  EXPECT_TRUE(lista[0].DatosDe.empty());
}

// The IPP make and model beats the SNMP description, which fills in when IPP gives none. For the
// counter SNMP wins, 5012 over 5000, unless it reads 0, when the 5000 from IPP stands. A device id
// has its maker and model joined: MFG:Acme and MDL:L1 give "Acme L1". Estado is left as the list
// had it.
TEST(ImpresorasRedTest, FieldPrecedenceAcrossProtocols) {
  struct Caso {
    std::string nombre;
    std::optional<AtributosIPP> ipp;
    std::optional<MapaSNMP> snmp;
    std::string modelo, serie;
    std::optional<std::int64_t> contador;
    std::size_t tintas;
  };
  for (const Caso& c : std::vector<Caso>{
           {"IPP model over SNMP description",
            AtributosIPP{{"printer-make-and-model", {"ACME Laser 9"}},
                         {"printer-impressions-completed", {"5000"}},
                         {"marker-names", {"black"}}},
            MapaSNMP{{kDescripcion, "ACME desc"}, {kSerie, "SN1"}, {kPaginas, "5012"}}, "ACME Laser 9", "SN1", 5012, 1},
           {"SNMP counter 0", AtributosIPP{{"printer-impressions-completed", {"5000"}}}, MapaSNMP{{kPaginas, "0"}}, "",
            "", 5000, 0},
           {"SNMP only", std::nullopt, MapaSNMP{{kDescripcion, "ACME desc"}, {kSerie, "SN1"}, {kPaginas, "77"}},
            "ACME desc", "SN1", 77, 0},
           {"IPP only", AtributosIPP{{"printer-device-id", {"MFG:Acme;MDL:L1"}}}, std::nullopt, "Acme L1", "",
            std::nullopt, 0},
       }) {
    Guion g;
    if (c.ipp) g.ipp["10.0.0.1"] = *c.ipp;
    if (c.snmp) g.snmp["10.0.0.1"] = *c.snmp;
    std::vector<Impresora> lista = {{.Nombre = "Red", .EnRed = true, .Estado = "LISTA"}};
    CompletarImpresorasRed(Red(g, std::make_shared<Compuerta>()), lista, {{0, "10.0.0.1"}});
    EXPECT_EQ(lista[0].IP, "10.0.0.1") << c.nombre;
    EXPECT_EQ(lista[0].Modelo, c.modelo) << c.nombre;
    EXPECT_EQ(lista[0].Serie, c.serie) << c.nombre;
    EXPECT_EQ(lista[0].ContadorPaginas, c.contador) << c.nombre;
    EXPECT_EQ(lista[0].Tintas.size(), c.tintas) << c.nombre;
    EXPECT_EQ(lista[0].Estado, "LISTA") << c.nombre;
  }
}

// The lower bound shows that the call waits for the missing printer until the 300 ms deadline, the
// loose upper one that it then gives up. The silent entry keeps an empty IP although the map held
// its address, so the address is written only along with a result.
TEST(ImpresorasRedTest, SilentPrinterIsLeftAsItWasAtTheDeadline) {
  Guion g;
  g.snmp["10.0.0.1"] = {{kSerie, "SN1"}};
  g.silenciosas = {"10.0.0.2"};
  auto compuerta = std::make_shared<Compuerta>();
  std::vector<Impresora> lista = {{.Nombre = "Responde", .EnRed = true}, {.Nombre = "Muda", .EnRed = true}};
  const auto inicio = steady_clock::now();
  CompletarImpresorasRed(Red(g, compuerta, milliseconds(300)), lista, {{0, "10.0.0.1"}, {1, "10.0.0.2"}});
  const auto duracion = steady_clock::now() - inicio;
  compuerta->Abrir();  // the late task ends now, into a queue nobody reads
  EXPECT_GE(duracion, milliseconds(300));
  EXPECT_LT(duracion, milliseconds(5000));
  EXPECT_EQ(lista[0].IP, "10.0.0.1");
  EXPECT_EQ(lista[0].Serie, "SN1");
  EXPECT_EQ(lista[1].IP, "");
  EXPECT_EQ(lista[1].Nombre, "Muda");
}

// The IPP query throws while SNMP has SN2 ready. The empty serial shows that an exception discards
// the whole printer and not just one protocol.
TEST(ImpresorasRedTest, AFaultInOnePrinterLeavesItAndNoOtherUnchanged) {
  Guion g;
  g.snmp["10.0.0.1"] = {{kSerie, "SN1"}};
  g.snmp["10.0.0.2"] = {{kSerie, "SN2"}};
  g.rotas = {"10.0.0.2"};
  std::vector<Impresora> lista = {{.Nombre = "Sana", .EnRed = true},
                                  {.Nombre = "Rota", .EnRed = true, .Error = "ATASCO"}};
  CompletarImpresorasRed(Red(g, std::make_shared<Compuerta>()), lista, {{0, "10.0.0.1"}, {1, "10.0.0.2"}});
  EXPECT_EQ(lista[0].Serie, "SN1");
  EXPECT_EQ(lista[1].IP, "");
  EXPECT_EQ(lista[1].Serie, "");
  EXPECT_EQ(lista[1].Error, "ATASCO");
}

// A local entry takes data when exactly one network printer's model equals its driver or its name,
// ignoring case. Two matches are ambiguous, so nothing is copied. redSinIP matches by driver as
// well, but EnRed rules it out as a receiver.
TEST(ImpresorasRedTest, LocalPrinterTakesItsNetworkTwinsData) {
  const Impresora red1{.Nombre = "Red 1",
                       .EnRed = true,
                       .IP = "10.0.0.1",
                       .Fabricante = "ACME",
                       .Modelo = "ACME Laser 9",
                       .Serie = "SN1",
                       .ContadorPaginas = 10,
                       .Firmware = "1.0",
                       .Tintas = {{.Nombre = "black", .Nivel = 40, .Bajo = 15}},
                       .Alertas = {"toner-low"}};
  Impresora red2 = red1;
  red2.Nombre = "Red 2";
  red2.IP = "10.0.0.2";
  Impresora otraRed = red1;
  otraRed.Nombre = "Otra";
  otraRed.IP = "10.0.0.3";
  otraRed.Modelo = "Otra Cosa";
  struct Caso {
    std::string nombre;
    std::vector<Impresora> lista;
    std::string datosDe;  // of the first entry
  };
  const Impresora usbDriver{.Nombre = "Mi USB",
                            .Driver = "acme laser 9",
                            .Puerto = "USB001",
                            .Estado = "LISTA",
                            .Modelo = "propio",
                            .Serie = "propia"};
  const Impresora usbNombre{.Nombre = "ACME LASER 9", .Driver = "Generic", .Puerto = "USB001"};
  Impresora redSinIP = usbDriver;
  redSinIP.EnRed = true;
  for (const Caso& c : std::vector<Caso>{
           {"twin by driver", {usbDriver, red1, otraRed}, "Red 1"},
           {"twin by name", {usbNombre, otraRed, red1}, "Red 1"},
           {"two twins", {usbDriver, red1, red2}, ""},
           {"no twin", {usbDriver, otraRed}, ""},
           {"network port without address", {redSinIP, red1}, ""},
       }) {
    std::vector<Impresora> lista = c.lista;
    UnirDuplicadas(lista);
    const Impresora& l = lista[0];
    EXPECT_EQ(l.DatosDe, c.datosDe) << c.nombre;
    // Comparing whole entries as JSON also catches a change in a field that is not checked by
    // name; the network printers are read and not altered.
    for (std::size_t i = 1; i < lista.size(); ++i) EXPECT_EQ(AJson(lista[i]), AJson(c.lista[i])) << c.nombre;
    if (c.datosDe.empty()) {
      EXPECT_EQ(AJson(l), AJson(c.lista[0])) << c.nombre;
      continue;
    }
    EXPECT_EQ(l.Modelo, "ACME Laser 9");
    EXPECT_EQ(l.Fabricante, "ACME");
    EXPECT_EQ(l.Serie, "SN1");
    EXPECT_EQ(l.Firmware, "1.0");
    EXPECT_EQ(l.ContadorPaginas, 10);
    EXPECT_EQ(l.Tintas.size(), 1U);
    EXPECT_EQ(l.Alertas, std::vector<std::string>{"toner-low"});
    // The local connection stays its own: the twin's address is not copied, and port, name and
    // state are kept.
    EXPECT_EQ(l.IP, "");
    EXPECT_EQ(l.Puerto, "USB001");
    EXPECT_EQ(l.Nombre, c.lista[0].Nombre);
    EXPECT_EQ(l.Estado, c.lista[0].Estado);
  }
}

// The copy is wholesale: serial, counter and alerts are erased when the twin has none, so the
// entry does not mix two sources. The twin here is given an address but no EnRed.
TEST(ImpresorasRedTest, TwinDataReplacesEvenWithEmptyValues) {
  std::vector<Impresora> lista = {
      {.Nombre = "USB", .Driver = "M", .Modelo = "x", .Serie = "x", .ContadorPaginas = 3, .Alertas = {"a"}},
      {.Nombre = "Red", .IP = "10.0.0.1", .Modelo = "m"}};
  UnirDuplicadas(lista);
  EXPECT_EQ(lista[0].Modelo, "m");
  EXPECT_EQ(lista[0].Serie, "");
  EXPECT_EQ(lista[0].ContadorPaginas, std::nullopt);
  EXPECT_TRUE(lista[0].Alertas.empty());
  EXPECT_EQ(lista[0].DatosDe, "Red");
}

}  // namespace
}  // namespace collector
