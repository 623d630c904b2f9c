// The printer queries against recordings of real printers, served from loopback: the Printer
// MIB of 24 printers by snmpd (the peer "grabaciones"), compared with the supplies another
// monitoring system read from the same recordings (esperado.json); and 53 recorded IPP answers
// (the peer "ipp_grabado"). The recordings are shared data kept outside the repository, in
// the folder CORVIALTEX_COMPARTIDO names (the environment variable of that name wins); without
// them these tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "collector/impresoras_red.h"
#include "collector/ipp.h"
#include "collector/suministros_snmp.h"
#include "plataforma/posix/http_curl.h"
#include "plataforma/posix/udp_posix.h"
#include "support/archivos.h"
#include "support/pares.h"

namespace {

namespace fs = std::filesystem;

fs::path Compartido() {
  if (const char* e = std::getenv("CORVIALTEX_COMPARTIDO"); e != nullptr && *e != '\0') return e;
  return CORVIALTEX_COMPARTIDO;
}

// Points a peer at a recording: its next answers come from it.
void Servir(std::string_view par, const fs::path& grabacion) {
  const fs::path dir = pruebas::DirPar(par);
  {
    std::ofstream f(dir / "actual.nuevo");
    f << fs::absolute(grabacion).string() << "\n";
  }
  fs::rename(dir / "actual.nuevo", dir / "actual");
}

std::vector<std::uint64_t> Arcos(const std::string& oid) {
  std::vector<std::uint64_t> a;
  std::stringstream s(oid);
  std::string parte;
  while (std::getline(s, parte, '.')) a.push_back(std::stoull(parte));
  return a;
}

std::string SinBlancos(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  return s;
}

// The recording's colour of each supply row ("1.3"), where it has both the row's colorant
// index (prtMarkerSuppliesColorantIndex) and that colorant's name (prtMarkerColorantValue).
std::map<std::string, std::string> ColoresGrabados(const fs::path& grabacion) {
  const std::string indices = "1.3.6.1.2.1.43.11.1.1.3.";
  const std::string nombres = "1.3.6.1.2.1.43.12.1.1.4.";
  std::map<std::string, std::string> colorante;
  std::map<std::string, std::string> nombre;
  std::stringstream texto(pruebas::Leer(grabacion));
  for (std::string linea; std::getline(texto, linea);) {
    std::stringstream l(linea);
    std::string oid, tipo, valor;
    std::getline(l, oid, '|');
    std::getline(l, tipo, '|');
    std::getline(l, valor);
    if (oid.starts_with(indices)) colorante[oid.substr(indices.size())] = valor;
    if (oid.starts_with(nombres) && tipo == "4") nombre[oid.substr(nombres.size())] = valor;
  }
  std::map<std::string, std::string> colores;
  for (const auto& [fila, c] : colorante) {
    const std::string dispositivo = fila.substr(0, fila.find('.'));
    if (auto it = nombre.find(dispositivo + "." + c); it != nombre.end()) colores[fila] = it->second;
  }
  return colores;
}

// How the other system's reading differs from the agent's by definition, applied to the
// other system's values to give what the agent must report.
//
// Names: the other system rewrites some descriptions by maker. Xerox's lose what follows
// ", PN" (part number and serial); one HP recording keeps each description's tail after a
// line feed as hexadecimal pairs, which it decoded and joined (dropping a blank). The agent
// reports the description as the printer sent it, so names are compared with the agent's
// tail decoded in the same way, the Xerox cut applied, and blanks not counted.
std::string ComoLoMuestraElOtro(const std::string& nombreAgente, const std::string& impresora) {
  std::string n = nombreAgente;
  if (const auto salto = n.find('\n'); salto != std::string::npos) {
    std::string cola;
    std::stringstream pares(n.substr(salto + 1));
    for (std::string par; pares >> par;) {
      const auto byte = static_cast<char>(std::stoi(par, nullptr, 16));
      if (byte != '\0') cola += byte;
    }
    n = n.substr(0, salto) + cola;
  }
  if (impresora.starts_with("xerox")) n = n.substr(0, n.find(", PN"));
  return SinBlancos(n);
}

// Types: the other system names the MIB's enumeration (wasteToner), or says markerSupply when
// the recording has no type; the agent says IPP's keyword (waste-toner), or nothing.
std::string TipoComoIpp(const std::string& tipoOtro) {
  if (tipoOtro == "markerSupply") return "";
  std::string t;
  for (const char c : tipoOtro) {
    if (c >= 'A' && c <= 'Z') {
      t += '-';
      t += static_cast<char>(c - 'A' + 'a');
    } else {
      t += c;
    }
  }
  return t;
}

// Levels: the other system rounds the percentage where the agent rounds down (so they may
// differ by one); it shows 50 for "some left" (-3), which the agent keeps as -3; and where the
// maximum is unknown it shows the level itself as a percentage (100 for a level of 0), where
// the agent, with nothing to measure against, says -3 (some left), or 0 for an empty supply.
std::int64_t NivelDelAgente(std::int64_t nivel, std::int64_t maximo) {
  if (nivel < 0) return nivel;
  if (maximo > 0) return std::min(nivel, maximo) * 100 / maximo;
  return nivel == 0 ? 0 : -3;
}

struct Cuenta {
  int impresoras = 0;
  int impresorasDeAcuerdo = 0;
  int suministros = 0;
  int identicos = 0;      // name, type and level as the other system shows them
  int porDefinicion = 0;  // agreeing once the differences above are applied
  int guardadosSolo = 0;  // supplies the other system read but did not keep (level and maximum unknown)
};

class ImpresorasReales : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = Compartido() / "impresoras-reales";
    if (!fs::exists(dir_ / "esperado.json")) GTEST_SKIP() << "sin grabaciones de impresoras en " << dir_;
    puerto_ = pruebas::PuertoPar("grabaciones");
    ASSERT_NE(puerto_, 0) << "el snmpd de las grabaciones no está en marcha (ctest lo arranca)";
  }
  fs::path dir_;
  std::uint16_t puerto_ = 0;
};

TEST_F(ImpresorasReales, SuppliesOverSnmpAgreeWithTheOtherSystemsReading) {
  const nlohmann::json esperado = nlohmann::json::parse(pruebas::Leer(dir_ / "esperado.json"));
  const auto udpCompartido = std::make_shared<plataforma::posix::UdpPosix>();
  plataforma::Udp& udp = *udpCompartido;
  const collector::RedImpresoras red = collector::NuevaRedImpresoras(nullptr, udpCompartido, {}, {.puerto = puerto_});
  Cuenta cuenta;
  for (const nlohmann::json& impresora : esperado.at("impresoras")) {
    const std::string nombre = impresora.at("nombre").get<std::string>();
    SCOPED_TRACE(nombre);
    const fs::path grabacion = dir_ / impresora.at("grabacion").get<std::string>();
    Servir("grabaciones", grabacion);
    collector::Impresora p;
    collector::ConsultarImpresoraRed(red, "127.0.0.1", p);

    // Every row with a description, in the table's order: those the other system kept, and
    // those it read but left out (level and maximum both unknown), which the agent reports
    // with level -2.
    struct Fila {
      nlohmann::json j;
      bool guardada;
    };
    std::vector<Fila> filas;
    for (const auto& j : impresora.at("oraculo").at("consumibles")) filas.push_back({j, true});
    for (const auto& j : impresora.at("oraculo").value("consumibles_no_guardados", nlohmann::json::array())) {
      filas.push_back({j, false});
    }
    std::sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) {
      return Arcos(a.j.at("indice").get<std::string>()) < Arcos(b.j.at("indice").get<std::string>());
    });
    const std::map<std::string, std::string> colores = ColoresGrabados(grabacion);

    ++cuenta.impresoras;
    bool deAcuerdo = true;
    ASSERT_EQ(p.Tintas.size(), filas.size());
    for (std::size_t i = 0; i < filas.size(); ++i) {
      const nlohmann::json& e = filas[i].j;
      const collector::Tinta& t = p.Tintas[i];
      const std::string indice = e.at("indice").get<std::string>();
      SCOPED_TRACE(indice);
      const std::string descripcion = e.at("descripcion").get<std::string>();
      const std::int64_t nivel = e.at("nivel").get<std::int64_t>();
      const std::int64_t maximo = e.at("capacidad_max").get<std::int64_t>();
      ++cuenta.suministros;

      const bool nombreOk = ComoLoMuestraElOtro(t.Nombre, nombre) == SinBlancos(descripcion);
      const bool colorOk = t.Color == (colores.contains(indice) ? colores.at(indice) : "");
      bool tipoOk = true;
      bool nivelOk = false;
      bool identico = false;
      if (filas[i].guardada) {
        const std::string tipo = e.at("tipo").get<std::string>();
        const std::int64_t porcentaje = e.at("porcentaje").get<std::int64_t>();
        tipoOk = t.Tipo == TipoComoIpp(tipo);
        nivelOk = t.Nivel == NivelDelAgente(nivel, maximo) &&
                  (nivel < 0 || maximo <= 0 || std::abs(t.Nivel - porcentaje) <= 1);
        identico = t.Nombre == descripcion && t.Tipo == tipo && t.Nivel == porcentaje;
      } else {
        ++cuenta.guardadosSolo;
        nivelOk = nivel == -2 && maximo == -2 && t.Nivel == -2;
      }
      EXPECT_TRUE(nombreOk) << t.Nombre << " / " << descripcion;
      EXPECT_TRUE(colorOk) << t.Color;
      EXPECT_TRUE(tipoOk) << t.Tipo;
      EXPECT_TRUE(nivelOk) << t.Nivel << " (nivel " << nivel << ", máximo " << maximo << ")";
      EXPECT_EQ(t.Bajo, collector::kBajoTintaPorDefecto);
      const bool ok = nombreOk && colorOk && tipoOk && nivelOk;
      deAcuerdo = deAcuerdo && ok;
      if (ok) ++(identico ? cuenta.identicos : cuenta.porDefinicion);
    }
    if (deAcuerdo) ++cuenta.impresorasDeAcuerdo;

    // The same table walked by GETNEXT in v1, as for an agent that speaks nothing newer.
    auto [v1, errV1] = collector::SnmpSuministros(udp, "127.0.0.1", {.puerto = puerto_}, collector::kSnmpV1,
                                                  std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(errV1) << errV1.Mensaje();
    EXPECT_FALSE(v1.getBulk);
    ASSERT_EQ(v1.tintas.size(), p.Tintas.size());
    const auto campos = [](const collector::Tinta& t) { return std::tie(t.Nombre, t.Color, t.Tipo, t.Nivel, t.Bajo); };
    for (std::size_t i = 0; i < v1.tintas.size(); ++i) EXPECT_EQ(campos(v1.tintas[i]), campos(p.Tintas[i]));
  }
  std::cout << "impresoras de acuerdo: " << cuenta.impresorasDeAcuerdo << " de " << cuenta.impresoras
            << "; suministros de acuerdo: " << cuenta.identicos + cuenta.porDefinicion << " de " << cuenta.suministros
            << " (" << cuenta.identicos << " idénticos, " << cuenta.porDefinicion << " por definición, "
            << cuenta.guardadosSolo << " que el otro sistema no guardó)\n";
  RecordProperty("impresoras_de_acuerdo", cuenta.impresorasDeAcuerdo);
  RecordProperty("suministros_de_acuerdo", cuenta.identicos + cuenta.porDefinicion);
  RecordProperty("suministros", cuenta.suministros);
}

// IPP answers of real printers: every one decodes, and the one whose make, model, device id
// and supply names and colours carry a language tag reports them all.
TEST(ImpresorasRealesIpp, EveryRecordedAnswerIsReadAndLanguageTaggedTextCounts) {
  const fs::path dir = Compartido() / "impresoras-ipp-reales" / "grabaciones";
  if (!fs::exists(dir)) GTEST_SKIP() << "sin grabaciones IPP en " << dir;
  const std::uint16_t puerto = pruebas::PuertoPar("ipp_grabado");
  ASSERT_NE(puerto, 0) << "el servidor IPP de las grabaciones no está en marcha (ctest lo arranca)";
  plataforma::posix::ClienteHttpCurl http;
  std::vector<fs::path> grabaciones;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".ipp") grabaciones.push_back(e.path());
  }
  std::sort(grabaciones.begin(), grabaciones.end());
  ASSERT_FALSE(grabaciones.empty());
  std::map<std::string, collector::Impresora> leidas;
  for (const fs::path& g : grabaciones) {
    SCOPED_TRACE(g.filename().string());
    Servir("ipp_grabado", g);
    auto [atributos, err] = collector::IppConsultar(http, "127.0.0.1", {.puerto = puerto});
    ASSERT_FALSE(err) << err.Mensaje();
    collector::Impresora p;
    collector::AplicarIpp(atributos, p);
    EXPECT_FALSE(p.Modelo.empty());
    leidas[g.stem().string()] = p;
  }
  ASSERT_TRUE(leidas.contains("brother_mfc_j5320dw"));
  const collector::Impresora& brother = leidas.at("brother_mfc_j5320dw");
  EXPECT_EQ(brother.Modelo, "Brother MFC-J5320DW");
  EXPECT_EQ(brother.Fabricante, "Brother");
  ASSERT_EQ(brother.Tintas.size(), 4U);
  const std::vector<std::pair<std::string, std::string>> tintas = {
      {"M", "#FF00FF"}, {"C", "#00FFFF"}, {"Y", "#FFFF00"}, {"BK", "#000000"}};
  const std::vector<std::int64_t> niveles = {11, 9, 45, 11};
  for (std::size_t i = 0; i < tintas.size(); ++i) {
    EXPECT_EQ(brother.Tintas[i].Nombre, tintas[i].first);
    EXPECT_EQ(brother.Tintas[i].Color, tintas[i].second);
    EXPECT_EQ(brother.Tintas[i].Tipo, "ink-cartridge");
    EXPECT_EQ(brother.Tintas[i].Nivel, niveles[i]);
    EXPECT_EQ(brother.Tintas[i].Bajo, 18);
  }
}

}  // namespace
