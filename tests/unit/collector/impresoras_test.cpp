/*
 * Checks the printer inventory built from WMI rows, printer ports and registry entries.
 * LeerImpresoras drops virtual printers, turns status codes into words and passes the rest on for
 * network data; the helpers for ports, addresses and URLs are also tested directly. Fakes supply
 * the rows and keys, and a query without a prepared answer fails. The last tests follow a failure
 * into the report and make sure that no network query starts without a printer to ask.
 */
#include "collector/impresoras.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "collector/consultas_wmi.h"
#include "collector/recolectar.h"
#include "fakes/registro_falso.h"
#include "fakes/reloj_falso.h"
#include "fakes/sistema_falso.h"
#include "fakes/wmi_falso.h"

namespace collector {
namespace {

// Devices are subkeys of this key, and their FriendlyName is what ties them to a printer.
constexpr const char* kProveedorWSD = "SYSTEM\\CurrentControlSet\\Enum\\SWD\\DAFWSDProvider";

// The defaults describe a ready local printer without errors, so a test names just the values it
// is about.
fakes::WmiFalso::Fila FilaImpresora(std::string nombre, std::string driver, std::string puerto, bool red = false,
                                    std::uint64_t estado = 3, std::uint64_t extendido = 0, std::uint64_t error = 0) {
  return {{"Name", nombre},
          {"DriverName", driver},
          {"PortName", puerto},
          {"Network", red},
          {"Default", false},
          {"WorkOffline", false},
          {"PrinterStatus", estado},
          {"ExtendedPrinterStatus", extendido},
          {"DetectedErrorState", error}};
}

// No network at all: the inventory's own work only.
RedImpresoras SinRed() { return {}; }

// Name, driver and port can each rule a printer out, ignoring case. "Oficina" falls by its FAX
// driver, "Nula" by its NUL: port, "Generador de Pdf" by its name, and "portprompt:otra" shows
// that the prompt port is matched by its beginning. "Recepción" passes all three checks.
TEST(ImpresorasTest, VirtualAndPromptPrintersAreLeftOut) {
  fakes::WmiFalso wmi;
  fakes::RegistroFalso registro;
  wmi.Responder(kConsultaImpresoras,
                {
                    FilaImpresora("Microsoft Print to PDF", "Microsoft Print To PDF", "PORTPROMPT:"),
                    FilaImpresora("Oficina", "HP FAX Driver", "USB001"),
                    FilaImpresora("Nula", "Generic", "NUL:"),
                    FilaImpresora("Pregunta", "Generic", "portprompt:otra"),
                    FilaImpresora("OneNote for Windows 10", "Send to OneNote", "nul"),
                    FilaImpresora("Recepción", "Brother HL-L2350DW", "USB001"),
                    FilaImpresora("Generador de Pdf", "Generic", "LPT1:"),
                });
  wmi.Responder(kConsultaPuertosImpresora, {});
  auto [lista, err] = LeerImpresoras(wmi, registro, SinRed());
  ASSERT_FALSE(err);
  ASSERT_EQ(lista.size(), 1U);
  EXPECT_EQ(lista[0].Nombre, "Recepción");
  EXPECT_EQ(lista[0].Driver, "Brother HL-L2350DW");
  EXPECT_EQ(lista[0].Puerto, "USB001");
  EXPECT_FALSE(lista[0].EnRed);
  EXPECT_TRUE(lista[0].IP.empty());
}

// The basic status decides when it is specific, so 7 gives SIN_CONEXION even beside an extended 3.
// Otherwise the extended one is consulted: 1 with 8 gives PAUSADA, and 8 with 3 gives LISTA. If
// neither is known the word is DESCONOCIDO.
TEST(ImpresorasTest, StatusAndErrorWords) {
  struct Caso {
    std::uint64_t estado, extendido;
    std::string palabra;
  };
  for (const Caso& c : std::vector<Caso>{{3, 7, "LISTA"},
                                         {1, 8, "PAUSADA"},
                                         {2, 2, "DESCONOCIDO"},
                                         {4, 0, "IMPRIMIENDO"},
                                         {5, 0, "CALENTANDO"},
                                         {6, 0, "DETENIDA"},
                                         {7, 3, "SIN_CONEXION"},
                                         {1, 9, "ERROR"},
                                         {1, 10, "OCUPADA"},
                                         {0, 11, "NO_DISPONIBLE"},
                                         {0, 15, "AHORRO_ENERGIA"},
                                         {0, 12, "DESCONOCIDO"},
                                         {8, 3, "LISTA"}}) {
    EXPECT_EQ(PalabraEstado(c.estado, c.extendido), c.palabra) << c.estado << "/" << c.extendido;
  }
  // The position is the error code. Codes 0 to 2 and 12, just past the last known one, give no
  // word.
  const std::vector<std::string> errores = {"",
                                            "",
                                            "",
                                            "POCO_PAPEL",
                                            "SIN_PAPEL",
                                            "POCO_TONER",
                                            "SIN_TONER",
                                            "PUERTA_ABIERTA",
                                            "ATASCO",
                                            "SIN_CONEXION",
                                            "REQUIERE_SERVICIO",
                                            "BANDEJA_LLENA",
                                            ""};
  for (std::size_t i = 0; i < errores.size(); ++i) EXPECT_EQ(PalabraError(i), errores[i]) << i;

  fakes::WmiFalso wmi;
  fakes::RegistroFalso registro;
  // Error 4 would read as SIN_PAPEL; erasing the property below has to leave the word empty
  // instead.
  auto fila = FilaImpresora("Sala", "Generic", "USB002", false, 1, 8, 4);
  fila["Default"] = true;
  fila["WorkOffline"] = true;
  fila.erase("DetectedErrorState");  // NULL reads as 0
  wmi.Responder(kConsultaImpresoras, {fila, FilaImpresora("Otra", "Generic", "USB003", false, 3, 0, 9)});
  wmi.Responder(kConsultaPuertosImpresora, {});
  auto [lista, err] = LeerImpresoras(wmi, registro, SinRed());
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_EQ(lista.size(), 2U);
  EXPECT_EQ(lista[0].Estado, "PAUSADA");
  EXPECT_EQ(lista[0].Error, "");
  EXPECT_TRUE(lista[0].Predeterminada);
  EXPECT_TRUE(lista[0].DesconectadaManual);
  EXPECT_EQ(lista[1].Error, "SIN_CONEXION");
}

// A port counts as a network one if it starts with IP_ or WSD, ignoring case, or has exactly four
// parts between dots. The parts need not be numbers, so "a.b.c.d" passes, while three or five
// parts do not.
TEST(ImpresorasTest, NetworkPorts) {
  struct Caso {
    std::string puerto;
    bool red;
  };
  for (const Caso& c : std::vector<Caso>{{"IP_10.0.0.7", true},
                                         {"ip_x", true},
                                         {"WSD-1234", true},
                                         {"wsd", true},
                                         {"192.168.1.50", true},
                                         {"a.b.c.d", true},
                                         {"192.168.1", false},
                                         {"1.2.3.4.5", false},
                                         {"USB001", false},
                                         {"LPT1:", false},
                                         {"XIP_1.2.3", false}}) {
    EXPECT_EQ(EsPuertoDeRed(c.puerto), c.red) << c.puerto;
  }
}

TEST(ImpresorasTest, AddressesFromPortsRegistryAndNames) {
  fakes::WmiFalso wmi;
  fakes::RegistroFalso registro;
  wmi.Responder(kConsultaPuertosImpresora,
                {{{"Name", std::string("IP_10.0.0.7")}, {"HostAddress", std::string("viejo")}},
                 {{"Name", std::string("ip_10.0.0.7")}, {"HostAddress", std::string("printer01.local")}},
                 {{"Name", std::string("Vacío")}, {"HostAddress", std::string("")}},
                 {{"Name", std::string("Vacío:")}, {"HostAddress", std::string("10.9.9.9")}}});
  const std::string dev1 = std::string(kProveedorWSD) + "\\uuid:1";
  registro.Poner(dev1, "FriendlyName", std::string("Brother WSD"));
  registro.Poner(dev1, "LocationInformation", std::string("http://192.168.1.20:3911/abc"));
  const std::string dev2 = std::string(kProveedorWSD) + "\\uuid:2";
  registro.Poner(dev2, "FriendlyName", std::string("IPv6 WSD"));
  registro.Poner(dev2, "LocationInformation", std::string("http://[fe80::5]:3911/"));
  const std::string dev3 = std::string(kProveedorWSD) + "\\uuid:3";
  registro.Poner(dev3, "FriendlyName", std::string("Sin URL"));
  registro.Poner(dev3, "LocationInformation", std::uint32_t{7});

  std::vector<Impresora> lista = {
      {.Nombre = "Puerto TCP", .Puerto = "IP_10.0.0.7"},
      {.Nombre = "Sufijo", .Puerto = "IP_10.0.0.7_1"},
      {.Nombre = "Seis", .Puerto = "ip_fe80::1"},
      {.Nombre = "brother wsd", .Puerto = "WSD-77"},
      {.Nombre = "IPv6 WSD", .Puerto = "wsd-78:"},
      {.Nombre = "Sin URL", .Puerto = "WSD-79"},
      {.Nombre = "Por nombre", .Puerto = "192.168.1.50"},
      {.Nombre = "USB", .Puerto = "USB001"},
      {.Nombre = "Con dos puntos", .Puerto = "192.168.1.51:"},
      {.Nombre = "Ceros", .Puerto = "192.168.001.5"},
      {.Nombre = "Puerto vacío", .Puerto = "Vacío"},
      {.Nombre = "Puerto vacío con dos puntos", .Puerto = "Vacío:"},
  };
  const MapaIPs ips = IpsDeImpresoras(wmi, registro, lista);
  EXPECT_EQ(ips, (MapaIPs{{0, "printer01.local"},
                          {2, "FE80::1"},
                          {3, "192.168.1.20"},
                          {4, "fe80::5"},
                          {6, "192.168.1.50"},
                          {8, "192.168.1.51"},
                          {11, "10.9.9.9"}}));
}

TEST(ImpresorasTest, FailingSourcesGiveFewerAddresses) {
  fakes::WmiFalso wmi;  // the port query is not prepared: it fails
  fakes::RegistroFalso registro;
  std::vector<Impresora> lista = {{.Nombre = "a", .Puerto = "IP_10.0.0.7"}, {.Nombre = "b", .Puerto = "WSD-1"}};
  EXPECT_EQ(IpsDeImpresoras(wmi, registro, lista), (MapaIPs{{0, "10.0.0.7"}}));
  EXPECT_TRUE(DispositivosWsd(registro).empty());
}

// User data, port, path and query are cut off, and brackets around an IPv6 host are removed, but
// %25 is not decoded. A missing scheme, a port that is not a number, an unclosed bracket or a
// blank in the host gives an empty string.
TEST(ImpresorasTest, UrlHostsAndAddresses) {
  struct Caso {
    std::string url, host;
  };
  for (const Caso& c : std::vector<Caso>{{"http://192.168.1.20:3911/x", "192.168.1.20"},
                                         {"http://[fe80::5%25eth0]:80/", "fe80::5%25eth0"},
                                         {"https://user:pw@printer.lan/", "printer.lan"},
                                         {"http://printer.lan?x=1", "printer.lan"},
                                         {"http://host:puerto/", ""},
                                         {"http://[fe80::5/", ""},
                                         {"192.168.1.20", ""},
                                         {"http://bad host/", ""},
                                         {"http:///path", ""}}) {
    EXPECT_EQ(HostDeUrl(c.url), c.host) << c.url;
  }
  // In IPv6 a double colon may stand for a single group, so seven groups followed by "::" pass
  // while eight do not.
  for (const char* si : {"10.0.0.7", "255.255.255.255", "0.0.0.0", "FE80::1", "::", "::1", "1:2:3:4:5:6:7:8",
                         "::ffff:10.0.0.1", "1::8", "1:2:3:4:5:6:7::"}) {
    EXPECT_TRUE(EsDireccionIp(si)) << si;
  }
  // Leading zeros, zone suffixes, groups of more than four digits and a second "::" are refused.
  for (const char* no : {"", "10.0.0.7_1", "256.1.1.1", "1.2.3", "1.2.3.4.", "01.2.3.4", "1:2:3:4:5:6:7:8:9", "1::2::3",
                         ":1::", "1:2", "fe80::1%eth0", "12345::", "::g", "1:2:3:4:5:6:7:8::"}) {
    EXPECT_FALSE(EsDireccionIp(no)) << no;
  }
}

// The failure is checked twice: as the error LeerImpresoras returns, and in a report, where it is
// prefixed with the section's name and the printers are still an array rather than null.
TEST(ImpresorasTest, AFailingPrinterQueryIsTheSectionsError) {
  fakes::WmiFalso wmi;
  fakes::RegistroFalso registro;
  wmi.Fallar(kConsultaImpresoras, base::NewError("wmi: acceso denegado"));
  auto [lista, err] = LeerImpresoras(wmi, registro, SinRed());
  EXPECT_EQ(err.Mensaje(), "wmi: acceso denegado");
  EXPECT_TRUE(lista.empty());

  fakes::InfoSistemaFalsa sistema;
  fakes::RelojFalso reloj{base::Instante::DesdeUnix(1714568645, 0)};
  Fuentes fuentes{.sistema = sistema, .reloj = reloj, .wmi = wmi, .registro = &registro, .redImpresoras = {}};
  const std::vector<Seccion> todas = Secciones(fuentes);
  std::vector<std::string_view> nombres;
  for (const Seccion& s : todas) nombres.push_back(s.nombre);
  const auto impresoras = std::find(nombres.begin(), nombres.end(), "impresoras");
  // These two checks have to come before the neighbours are read, since stepping back from the
  // first element or reading the end iterator is undefined. The order red, impresoras, seguridad
  // is itself under test.
  ASSERT_NE(impresoras, nombres.end());
  ASSERT_NE(impresoras, nombres.begin());
  EXPECT_EQ(*(impresoras - 1), "red");
  ASSERT_NE(impresoras + 1, nombres.end());
  EXPECT_EQ(*(impresoras + 1), "seguridad");
  // The span borrows one element of todas, so the report covers this section alone and todas has
  // to outlive it.
  const std::span<const Seccion> solo(&todas[static_cast<std::size_t>(impresoras - nombres.begin())], 1);
  const Reporte r = RecolectarCon(fuentes, "0.7.0", solo);
  EXPECT_EQ(r.Errores, std::vector<std::string>{"impresoras: wmi: acceso denegado"});
  EXPECT_TRUE(AJson(r)["impresoras"].is_array());
}

// The only printer is a fax and is filtered out, so the list handed on is empty and the SNMP
// function, which would set the flag, is not called.
TEST(ImpresorasTest, NoQualifyingPrinterStartsNoQuery) {
  fakes::WmiFalso wmi;
  fakes::RegistroFalso registro;
  wmi.Responder(kConsultaImpresoras, {FilaImpresora("Fax", "Fax", "SHRFAX:")});
  wmi.Responder(kConsultaPuertosImpresora, {});
  RedImpresoras red;
  bool consultada = false;
  red.snmp = [&](const std::string&) -> base::Resultado<MapaSNMP> {
    consultada = true;
    return {};
  };
  auto [lista, err] = LeerImpresoras(wmi, registro, red);
  EXPECT_FALSE(err);
  EXPECT_TRUE(lista.empty());
  EXPECT_FALSE(consultada);
}

}  // namespace
}  // namespace collector
