/*
 * Pins the JSON text of a report against stored fixtures, character by character. One report has
 * its records filled and the other only its version, agent version and time, so key order, nulls,
 * zeros and empty lists all show. Both go through AJson and then the indented encoder, and any
 * change to a key, its order or a sample value needs the matching fixture changed too.
 */
#include "collector/reporte.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/archivos.h"

namespace collector {
namespace {

// The newline is added because the encoder's text is compared with a whole fixture file.
std::string Indentado(const base::Json& j) {
  auto [texto, err] = base::CodificarJSON(j, base::EstiloJSON::Indentado);
  EXPECT_FALSE(err);
  return texto + "\n";
}

// Every record filled, so that every key of the report shows, in order.
Reporte ReporteCompleto() {
  Reporte r;
  r.Version = 1;
  r.AgenteVersion = "0.7.0";
  r.TomadoEn = base::Instante::DesdeUnix(1714568645, 500000000);
  r.Equipo = {"PC-01", "Dell Inc.", "OptiPlex 7090", "ABC123", "4C4C4544-0042", "ESCRITORIO", "TALLER\\ana"};
  // The sample values agree with each other: 1714568645 - 1714500000 = 68645 seconds since the
  // second instant.
  r.Sistema = {"Microsoft Windows 11 Pro",
               "10.0.22631",
               "22631",
               "64 bits",
               base::Instante::DesdeUnix(1690000000),
               base::Instante::DesdeUnix(1714500000),
               68645,
               std::nullopt};
  r.CPU = {"Intel(R) Core(TM) i5-10500", 6, 12, 3101, 7.5};
  r.Memoria = {17179869184, 8589934592, 50,
               std::vector<ModuloMemoria>{{8589934592, 2666, "Samsung", "M378A1K43", "DIMM1"}}};
  r.Discos = {Disco{"Samsung SSD 980", "S64DNX0R", "SSD", "NVMe", 500107862016, "BUENO", 38, 2, 1234, 0}};
  r.Volumenes = {Volumen{"C:\\", "NTFS", 499000000000, 250000000000, 49.9}};
  r.Bateria = Bateria{50000, 42000, 84, 97, 321, "CARGANDO"};
  r.Red = {Adaptador{"Intel Wi-Fi 6 AX201",
                     "AA:BB:CC:DD:EE:FF",
                     {"192.168.1.20", "fe80::1"},
                     {"192.168.1.1"},
                     {"192.168.1.1", "8.8.8.8"},
                     866,
                     true,
                     true}};
  Impresora red;
  // The angle brackets and the ampersand pin how the encoder writes these characters.
  red.Nombre = "HP LaserJet <Oficina> & Co";
  red.Driver = "HP Universal Printing PCL 6";
  red.Puerto = "IP_192.168.1.50";
  red.EnRed = true;
  red.Estado = "LISTA";
  red.IP = "192.168.1.50";
  red.Fabricante = "HP";
  red.Modelo = "LaserJet M404dn";
  red.Serie = "PHB1234567";
  red.ContadorPaginas = 15234;
  red.Firmware = "002.2236A";
  red.Tintas = {Tinta{"Black Cartridge HP CF258A", "black", "toner", 42, 10}};
  red.Alertas = {"Poco tóner"};
  red.DatosDe = "HP LaserJet (red)";
  // Only three fields are set, so the remaining printer keys show their defaults.
  Impresora local;
  local.Nombre = "Microsoft Print to PDF";
  local.Puerto = "PORTPROMPT:";
  local.Estado = "LISTA";
  r.Impresoras = {red, local};
  r.Seguridad = {"Windows Defender", true, true, 1};
  r.Errores = {"bateria: sin batería"};
  return r;
}

TEST(ReporteTest, FullReportHasEveryKeyInOrder) {
  EXPECT_EQ(Indentado(AJson(ReporteCompleto())), pruebas::LeerFixture("reporte_completo.json"));
}

TEST(ReporteTest, EmptyReportUsesNullsZerosAndEmptyLists) {
  Reporte r;
  r.Version = 1;
  r.AgenteVersion = "0.7.0";
  r.TomadoEn = base::Instante::DesdeUnix(1714568645);
  EXPECT_EQ(Indentado(AJson(r)), pruebas::LeerFixture("reporte_vacio.json"));
}

}  // namespace
}  // namespace collector
