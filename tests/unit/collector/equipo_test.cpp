// Machine, operating system, processor and memory sections against tables of WMI rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "base/formato.h"
#include "collector/consultas_wmi.h"
#include "collector/secciones.h"
#include "fakes/fuentes_falsas.h"
#include "fakes/reloj_falso.h"
#include "fakes/sistema_falso.h"
#include "fakes/wmi_falso.h"

namespace collector {
namespace {

using Fila = fakes::WmiFalso::Fila;
using plataforma::ValorWmi;

// Reads valor without looking at the error, so the arguments have to form a real calendar date.
base::Instante Fecha(std::int64_t anio, int mes, int dia, int hora = 0) {
  base::FechaHora f;
  f.anio = anio;
  f.mes = mes;
  f.dia = dia;
  f.hora = hora;
  return base::InstanteDesdeCivil(f).valor;
}

// Writes an absent date as the word null, so one string column in a table can expect either a date
// or its absence.
std::string Texto(const std::optional<base::Instante>& i) { return i ? base::FormatearRFC3339(*i) : "null"; }

// NUL counts as blank at both ends, in any mix with white space, but is kept inside the text, so
// "A\0B" comes back whole. The white space is Unicode's, which is why U+00A0 and U+3000 go as
// well. Entries with NULs need the s suffix; a plain literal would end at the first one.
TEST(TextoTest, LimpiarDropsNulsAndWhiteSpaceAtBothEnds) {
  struct Caso {
    std::string entrada, salida;
  };
  using namespace std::string_literals;
  for (const Caso& c : std::vector<Caso>{
           {"ABC123", "ABC123"},
           {"  Dell Inc.  ", "Dell Inc."},
           {"ABCD1234\0\0 "s, "ABCD1234"},
           {"\0\0 Lenovo \0"s, "Lenovo"},
           {" \0X\0 \0"s, "X"},
           {"A\0B"s, "A\0B"s},
           {"\t\r\nHP\u00A0\u3000", "HP"},
           {"\u2003Señal ñ\u2009", "Señal ñ"},
           {"   ", ""},
           {"\0\0"s, ""},
           {"", ""},
       }) {
    EXPECT_EQ(Limpiar(c.entrada), c.salida) << base::Quote(c.entrada);
  }
}

// A tie goes up: 12.25 gives 12.3, where rounding to the even digit would give 12.2. 99.96 carries
// over into 100.0.
TEST(TextoTest, OneDecimalRaisesHalves) {
  for (const auto& [x, esperado] : std::vector<std::pair<double, double>>{
           {12.25, 12.3}, {7.04, 7.0}, {0.05, 0.1}, {99.96, 100.0}, {84.274, 84.3}, {0, 0}, {37, 37}}) {
    EXPECT_DOUBLE_EQ(UnDecimal(x), esperado) << x;
  }
}

// The floor is the start of 1990 and is itself accepted; an hour before midnight on the last day
// of 1989 is not. A default Instante counts as no date. The last check shows that nanoseconds pass
// through uncut.
TEST(TextoTest, ReasonableDatesOnly) {
  EXPECT_EQ(FechaOpcional(base::Instante{}), std::nullopt);
  EXPECT_EQ(FechaOpcional(Fecha(1989, 12, 31, 23)), std::nullopt);
  EXPECT_EQ(Texto(FechaOpcional(Fecha(1990, 1, 1))), "1990-01-01T00:00:00Z");
  EXPECT_EQ(Texto(FechaOpcional(base::Instante::DesdeUnix(1714568645, 5))), "2024-05-01T13:04:05.000000005Z");
}

// Month and day take one or two digits, the year exactly four, and blanks around the whole are
// trimmed. The date also has to exist: 2/29 is read in 2024 and refused in 2023. A first number
// above 12 is refused rather than swapped with the second, and trailing text such as a time voids
// the value.
TEST(TextoTest, UpdateDatesAreMonthDayYear) {
  struct Caso {
    std::string texto, fecha;
  };
  for (const Caso& c : std::vector<Caso>{
           {"3/14/2024", "2024-03-14T00:00:00Z"},
           {"03/07/2024", "2024-03-07T00:00:00Z"},
           {"3/7/2024", "2024-03-07T00:00:00Z"},
           {" 12/1/2023\t", "2023-12-01T00:00:00Z"},
           {"2/29/2024", "2024-02-29T00:00:00Z"},
           {"2/29/2023", "null"},
           {"13/1/2024", "null"},
           {"22/2/2022", "null"},  // day first, as some systems write it
           {"0/1/2024", "null"},
           {"1/1/24", "null"},
           {"1/1/20245", "null"},
           {"001/1/2024", "null"},
           {"20240314", "null"},
           {"2024-03-14", "null"},
           {"3/14/2024 10:00", "null"},
           {"", "null"},
       }) {
    EXPECT_EQ(Texto(FechaRevision(c.texto)), c.fecha) << c.texto;
  }
}

// Properties come from the first row, so "otro" in the second must not show up. Maker and model
// lose their outer blanks and NULs, while the user name and the UUID keep their blanks; cleaning
// those too would break this test.
TEST(EquipoTest, IdentityFromTheFirstRows) {
  fakes::FuentesFalsas e;
  e.wmi.Responder(kConsultaEquipo, {Fila{{"Manufacturer", std::string(" LENOVO\0", 8)},
                                         {"Model", std::string("20XW \t")},
                                         {"UserName", std::string(" OFICINA\\ana ")}},
                                    Fila{{"Manufacturer", std::string("otro")}}});
  e.wmi.Responder(kConsultaBios, {Fila{{"SerialNumber", std::string("PF2ABCDE")}}});
  e.wmi.Responder(kConsultaProducto, {Fila{{"UUID", std::string(" 4C4C4544-0042 ")}}});
  e.wmi.Responder(kConsultaChasis, {Fila{{"ChassisTypes", std::vector<std::int64_t>{10}}}});
  Equipo eq;
  ASSERT_FALSE(LeerEquipo(e.fuentes, eq));
  EXPECT_EQ(eq.Fabricante, "LENOVO");
  EXPECT_EQ(eq.Modelo, "20XW");
  EXPECT_EQ(eq.UsuarioActual, " OFICINA\\ana ");  // as Windows gives it
  EXPECT_EQ(eq.NumeroSerie, "PF2ABCDE");
  EXPECT_EQ(eq.UUID, " 4C4C4544-0042 ");
  EXPECT_EQ(eq.Tipo, "LAPTOP");
  EXPECT_FALSE(e.Consulto(kConsultaPlaca)) << "a valid BIOS serial needs no base board";
}

// The BIOS serial is tried first, and the base board is asked when that query fails, has no row,
// gives NULL or gives a known filler text. The board's value passes the same filter, so two
// fillers leave the serial empty. None of these outcomes is an error of the section.
TEST(EquipoTest, SerialFallsBackToTheBaseBoard) {
  const auto bios = [](std::string s) { return std::vector<Fila>{Fila{{"SerialNumber", std::move(s)}}}; };
  struct Caso {
    std::string nombre;
    std::optional<std::vector<Fila>> bios, placa;  // nullopt: the query fails
    std::string serie;
  };
  using namespace std::string_literals;
  // Fillers are compared with the whole value, ignoring case: "DEFAULT STRING" and "0" are
  // dropped, "None-1" and "00" are kept. The folding is Unicode's, where U+017F, the long s,
  // equals s, so that row moves on to the board and gives "OK-1".
  for (const Caso& c : std::vector<Caso>{
           {"OEM placeholder", bios("To Be Filled By O.E.M."), bios("MB-778"), "MB-778"},
           {"both placeholders", bios("to be filled by o.e.m."), bios("Base Board Serial Number"), ""},
           {"single zero", bios("0"), bios(" "), ""},
           {"double zero", bios("00"), bios("MB"), "00"},
           {"NULs and a blank", bios("ABCD1234\0\0 "s), std::nullopt, "ABCD1234"},
           {"BIOS fails", std::nullopt, bios("PLACA-9"), "PLACA-9"},
           {"BIOS without rows", std::vector<Fila>{}, bios("PLACA-9"), "PLACA-9"},
           {"BIOS NULL", std::vector<Fila>{Fila{}}, bios("PLACA-9"), "PLACA-9"},
           {"both fail", std::nullopt, std::nullopt, ""},
           {"Default string", bios("DEFAULT STRING"), bios("N/A"), ""},
           {"None", bios("None"), bios("Not Specified"), ""},
           {"chassis", bios("Chassis Serial Number"), bios("System Serial Number"), ""},
           {"long s folds to s", bios("\u017Fystem serial number"), bios("OK-1"), "OK-1"},
           {"placeholder inside a longer serial", bios("None-1"), std::nullopt, "None-1"},
       }) {
    fakes::FuentesFalsas e;
    // The computer system query has to succeed for the serial to be reached, and a row without
    // properties is enough. The product and chassis queries are left unprepared, so they fail, yet
    // the read still succeeds.
    e.wmi.Responder(kConsultaEquipo, {Fila{}});
    if (c.bios) e.wmi.Responder(kConsultaBios, *c.bios);
    if (c.placa) e.wmi.Responder(kConsultaPlaca, *c.placa);
    Equipo eq;
    EXPECT_FALSE(LeerEquipo(e.fuentes, eq)) << c.nombre;
    EXPECT_EQ(eq.NumeroSerie, c.serie) << c.nombre;
  }
}

// The codes are taken in order and the first one that maps to a type decides. {1, 9, 3} gives
// LAPTOP because 1 settles nothing and 9 comes before 3, which alone gives ESCRITORIO. In the
// sixth row 0, -3, 37 and 1000 are passed over until 32 decides. An empty list or a failed query
// gives OTRO.
TEST(EquipoTest, ChassisCodes) {
  struct Caso {
    std::optional<std::vector<std::int64_t>> codigos;  // nullopt: the query fails
    std::string tipo;
  };
  for (const Caso& c : std::vector<Caso>{
           {std::vector<std::int64_t>{1, 9, 3}, "LAPTOP"},
           {std::vector<std::int64_t>{2, 17}, "OTRO"},
           {std::vector<std::int64_t>{}, "OTRO"},
           {std::vector<std::int64_t>{35}, "ESCRITORIO"},
           {std::vector<std::int64_t>{36, 8}, "ESCRITORIO"},
           {std::vector<std::int64_t>{0, -3, 37, 1000, 32}, "LAPTOP"},
           {std::vector<std::int64_t>{3}, "ESCRITORIO"},
           {std::vector<std::int64_t>{14}, "LAPTOP"},
           {std::vector<std::int64_t>{33, 34, 25}, "OTRO"},
           {std::nullopt, "OTRO"},
       }) {
    fakes::FuentesFalsas e;
    // Zero rows count as a success, unlike a failed query, so the section goes on to the chassis.
    e.wmi.Responder(kConsultaEquipo, {});
    if (c.codigos) e.wmi.Responder(kConsultaChasis, {Fila{{"ChassisTypes", *c.codigos}}});
    Equipo eq;
    ASSERT_FALSE(LeerEquipo(e.fuentes, eq));
    EXPECT_EQ(eq.Tipo, c.tipo) << (c.codigos ? c.codigos->size() : 99);
  }
}

// The computer system query gates the section: its error is returned and no later query is sent,
// so the prepared serial X1 stays unread. Tipo is empty here, not OTRO, which tells an abandoned
// section from an unknown chassis.
TEST(EquipoTest, FailingComputerSystemStopsTheSection) {
  fakes::FuentesFalsas e;
  const base::Error causa = base::NewError("IWbemServices::ExecQuery: HRESULT 0x80041003");
  e.wmi.Fallar(kConsultaEquipo, causa);
  e.wmi.Responder(kConsultaBios, {Fila{{"SerialNumber", std::string("X1")}}});
  Equipo eq;
  const base::Error err = LeerEquipo(e.fuentes, eq);
  EXPECT_TRUE(err.MismoQue(causa));
  EXPECT_EQ(eq.Tipo, "");
  EXPECT_EQ(eq.NumeroSerie, "");
  EXPECT_EQ(e.wmi.consultas.size(), 1U);
}

// A plausible row for tests to use or alter. The length 26 takes in the blank and the NUL after
// the 24 characters of the caption, so that cleaning Nombre has something to remove.
Fila SistemaOperativo() {
  return Fila{{"Caption", std::string("Microsoft Windows 11 Pro \0", 26)},
              {"Version", std::string("10.0.22631")},
              {"BuildNumber", std::string("22631")},
              {"OSArchitecture", std::string("64 bits")},
              {"InstallDate", Fecha(2023, 5, 2, 9)},
              {"LastBootUpTime", Fecha(2024, 6, 1, 7)}};
}

// Uptime comes from the system source and is not worked out from LastBootUpTime. The latest update
// is the greatest date that parses: 20240401 looks newer but lacks the slashes, so 2024-03-14
// wins. Empty and missing values are passed over without an error.
TEST(SistemaTest, FieldsUptimeAndLatestUpdate) {
  fakes::FuentesFalsas e;
  e.sistema.segundosEncendido = 86461;
  e.wmi.Responder(kConsultaSistema, {SistemaOperativo()});
  e.wmi.Responder(kConsultaRevisiones,
                  {Fila{{"InstalledOn", std::string("3/14/2024")}}, Fila{{"InstalledOn", std::string("12/1/2023")}},
                   Fila{{"InstalledOn", std::string()}}, Fila{}, Fila{{"InstalledOn", std::string("20240401")}}});
  Sistema s;
  ASSERT_FALSE(LeerSistema(e.fuentes, s));
  EXPECT_EQ(s.Nombre, "Microsoft Windows 11 Pro");
  EXPECT_EQ(s.Version, "10.0.22631");
  EXPECT_EQ(s.Build, "22631");
  EXPECT_EQ(s.Arquitectura, "64 bits");
  EXPECT_EQ(Texto(s.FechaInstalacion), "2023-05-02T09:00:00Z");
  EXPECT_EQ(Texto(s.UltimoReinicio), "2024-06-01T07:00:00Z");
  EXPECT_EQ(s.UptimeSegundos, 86461U);
  EXPECT_EQ(Texto(s.UltimaActualizacion), "2024-03-14T00:00:00Z");
}

// Both dates obey the 1990 floor, so an update of 1/1/1985 gives null just as an install date in
// 1989 does. A failed update query, an empty list and an unreadable entry also end as null, and
// the section still succeeds.
TEST(SistemaTest, ImplausibleOrMissingDatesAreNull) {
  struct Caso {
    ValorWmi instalacion;
    std::string esperada;
    std::optional<std::vector<std::string>> revisiones;  // nullopt: the query fails
    std::string ultima;
  };
  for (const Caso& c : std::vector<Caso>{
           {Fecha(1989, 12, 31), "null", std::vector<std::string>{"20240314"}, "null"},
           {Fecha(1990, 1, 1), "1990-01-01T00:00:00Z", std::nullopt, "null"},
           {ValorWmi{}, "null", std::vector<std::string>{}, "null"},
           {base::Instante{}, "null", std::vector<std::string>{"1/1/1985"}, "null"},
           {Fecha(2020, 2, 2), "2020-02-02T00:00:00Z", std::vector<std::string>{"1/5/2024", "1/4/2024"},
            "2024-01-05T00:00:00Z"},
       }) {
    fakes::FuentesFalsas e;
    Fila os = SistemaOperativo();
    os["InstallDate"] = c.instalacion;
    e.wmi.Responder(kConsultaSistema, {os});
    if (c.revisiones) {
      std::vector<Fila> filas;
      for (const std::string& r : *c.revisiones) filas.push_back(Fila{{"InstalledOn", r}});
      e.wmi.Responder(kConsultaRevisiones, filas);
    }
    Sistema s;
    ASSERT_FALSE(LeerSistema(e.fuentes, s));
    EXPECT_EQ(Texto(s.FechaInstalacion), c.esperada);
    EXPECT_EQ(Texto(s.UltimaActualizacion), c.ultima) << c.esperada;
  }
}

// The uptime and one good update are ready to be read, so the zero and the null prove that nothing
// is filled in after the failure.
TEST(SistemaTest, FailingOperatingSystemQueryStopsTheSection) {
  fakes::FuentesFalsas e;
  e.sistema.segundosEncendido = 50;
  const base::Error causa = base::NewError("sin WMI");
  e.wmi.Fallar(kConsultaSistema, causa);
  e.wmi.Responder(kConsultaRevisiones, {Fila{{"InstalledOn", std::string("3/14/2024")}}});
  Sistema s;
  EXPECT_TRUE(LeerSistema(e.fuentes, s).MismoQue(causa));
  EXPECT_EQ(s.UptimeSegundos, 0U);
  EXPECT_EQ(s.UltimaActualizacion, std::nullopt);
  EXPECT_FALSE(e.Consulto(kConsultaRevisiones));
}

// Counts are added over both packages, 4 + 4 cores and 8 + 8 threads, while name and clock come
// from the first row: 2201, neither the higher 3000 nor a mean. The load of 12.25 is stored with
// one decimal as 12.3.
TEST(CpuTest, CoresAddUpAndTheFirstPackageNamesTheModel) {
  fakes::FuentesFalsas e;
  e.sistema.usoCPU = 12.25;
  e.wmi.Responder(kConsultaProcesador, {Fila{{"Name", std::string("  Intel(R) Xeon(R) CPU E5-2630 v4  ")},
                                             {"NumberOfCores", std::uint64_t{4}},
                                             {"NumberOfLogicalProcessors", std::uint64_t{8}},
                                             {"MaxClockSpeed", std::uint64_t{2201}}},
                                        Fila{{"Name", std::string("otro")},
                                             {"NumberOfCores", std::uint64_t{4}},
                                             {"NumberOfLogicalProcessors", std::uint64_t{8}},
                                             {"MaxClockSpeed", std::uint64_t{3000}}}});
  CPU cpu;
  ASSERT_FALSE(LeerCpu(e.fuentes, cpu));
  EXPECT_EQ(cpu.Modelo, "Intel(R) Xeon(R) CPU E5-2630 v4");
  EXPECT_EQ(cpu.Nucleos, 8);
  EXPECT_EQ(cpu.Hilos, 16);
  EXPECT_DOUBLE_EQ(cpu.MHz, 2201);
  EXPECT_DOUBLE_EQ(cpu.UsoPorcentaje, 12.3);
}

// A failed load sample leaves the percentage at 0 and the section succeeds with its model; a
// failed processor query is returned, and since it runs first no sample is taken.
TEST(CpuTest, LoadFailureIsSilentAndAQueryFailureTakesNoSample) {
  {
    fakes::FuentesFalsas e;
    // A nonzero load beside the error shows that the value is dropped when the sample fails.
    e.sistema.usoCPU = 50;
    e.sistema.errorCPU = base::NewError("GetSystemTimes: falló");
    e.wmi.Responder(kConsultaProcesador, {Fila{{"Name", std::string("CPU")}}});
    CPU cpu;
    EXPECT_FALSE(LeerCpu(e.fuentes, cpu));
    EXPECT_DOUBLE_EQ(cpu.UsoPorcentaje, 0);
    EXPECT_EQ(cpu.Modelo, "CPU");
  }
  {
    fakes::FuentesFalsas e;
    const base::Error causa = base::NewError("0x80041010");
    e.wmi.Fallar(kConsultaProcesador, causa);
    CPU cpu;
    EXPECT_TRUE(LeerCpu(e.fuentes, cpu).MismoQue(causa));
    EXPECT_EQ(e.sistema.muestrasCPU, 0);
  }
}

// A slot name joins bank and locator with one blank after trimming and skips an empty part, so "
// BANK 1 " and "" give "BANK 1". Row order is kept, and a row with a single property still yields
// a module.
TEST(MemoriaTest, StatisticsAndModules) {
  fakes::FuentesFalsas e;
  // The total and the module capacities need more than 32 bits (8589934592 is 2 to the 33rd), so a
  // narrowing on the way would show.
  e.sistema.memoria = {17179869184, 8589934592, 50};
  const auto modulo = [](std::string banco, std::string ranura) {
    return Fila{{"Capacity", std::uint64_t{8589934592}},
                {"Speed", std::uint64_t{3200}},
                {"Manufacturer", std::string(" Samsung ")},
                {"PartNumber", std::string("M471A1K43DB1-CWE     ")},
                {"BankLabel", std::move(banco)},
                {"DeviceLocator", std::move(ranura)}};
  };
  e.wmi.Responder(kConsultaModulosMemoria, {modulo("", "DIMM 0"), modulo("BANK 0", "ChannelA-DIMM0"),
                                            modulo(" BANK 1 ", ""), Fila{{"BankLabel", std::string("BANK 2")}}});
  Memoria m;
  ASSERT_FALSE(LeerMemoria(e.fuentes, m));
  EXPECT_EQ(m.TotalBytes, 17179869184U);
  EXPECT_EQ(m.DisponibleBytes, 8589934592U);
  EXPECT_DOUBLE_EQ(m.UsoPorcentaje, 50);
  ASSERT_TRUE(m.Modulos);
  ASSERT_EQ(m.Modulos->size(), 4U);
  EXPECT_EQ((*m.Modulos)[0].Ranura, "DIMM 0");
  EXPECT_EQ((*m.Modulos)[1].Ranura, "BANK 0 ChannelA-DIMM0");
  EXPECT_EQ((*m.Modulos)[2].Ranura, "BANK 1");
  EXPECT_EQ((*m.Modulos)[0].CapacidadBytes, 8589934592U);
  EXPECT_EQ((*m.Modulos)[0].VelocidadMHz, 3200U);
  EXPECT_EQ((*m.Modulos)[0].Fabricante, "Samsung");
  EXPECT_EQ((*m.Modulos)[0].NumeroParte, "M471A1K43DB1-CWE");
  // NULL properties read as zero values.
  EXPECT_EQ((*m.Modulos)[3].CapacidadBytes, 0U);
  EXPECT_EQ((*m.Modulos)[3].Fabricante, "");
}

// The statistics are essential and the module list is not. If the module query fails, the section
// succeeds with a list that is present but empty. If the statistics fail, the error is returned
// before the modules are asked for and the list stays unset.
TEST(MemoriaTest, FailingSourcesLeaveTheListEmptyOrNull) {
  {
    fakes::FuentesFalsas e;
    e.wmi.Fallar(kConsultaModulosMemoria, base::NewError("acceso denegado"));
    Memoria m;
    EXPECT_FALSE(LeerMemoria(e.fuentes, m));
    ASSERT_TRUE(m.Modulos);
    EXPECT_TRUE(m.Modulos->empty());
  }
  {
    fakes::FuentesFalsas e;
    const base::Error causa = base::NewError("GlobalMemoryStatusEx: falló");
    e.sistema.errorMemoria = causa;
    Memoria m;
    EXPECT_TRUE(LeerMemoria(e.fuentes, m).MismoQue(causa));
    EXPECT_FALSE(m.Modulos);
    EXPECT_FALSE(e.Consulto(kConsultaModulosMemoria));
  }
}

}  // namespace
}  // namespace collector
