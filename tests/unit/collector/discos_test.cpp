// Disks with their reliability counters, and volumes, against tables of rows.
#include <gtest/gtest.h>

#include <optional>

#include "collector/consultas_wmi.h"
#include "collector/secciones.h"
#include "fakes/fuentes_falsas.h"
#include "fakes/reloj_falso.h"
#include "fakes/sistema_falso.h"
#include "fakes/wmi_falso.h"

namespace collector {
namespace {

using Fila = fakes::WmiFalso::Fila;

Fila Disco0(std::string id, std::string objeto = "") {
  return Fila{{"ObjectId", std::move(objeto)},        {"DeviceId", std::move(id)},
              {"FriendlyName", std::string("Disco")}, {"SerialNumber", std::string("S1")},
              {"MediaType", std::uint64_t{4}},        {"BusType", std::uint64_t{11}},
              {"Size", std::uint64_t{512110190592}},  {"HealthStatus", std::uint64_t{0}}};
}

Fila Contador(std::string id, std::uint64_t temperatura = 35, std::uint64_t desgaste = 2, std::uint64_t horas = 1200,
              std::uint64_t errores = 0) {
  return Fila{{"DeviceId", std::move(id)},
              {"Temperature", temperatura},
              {"Wear", desgaste},
              {"PowerOnHours", horas},
              {"ReadErrorsTotal", errores}};
}

TEST(EscaparWQLTest, BackslashesFirstThenQuotes) {
  EXPECT_EQ(EscaparWql(R"({1}\\?\scsi#disk&ven_"x")"), R"({1}\\\\?\\scsi#disk&ven_\"x\")");
  EXPECT_EQ(EscaparWql(R"(\")"), R"(\\\")");
  EXPECT_EQ(EscaparWql("sin nada"), "sin nada");
}

TEST(DiscosTest, AFailingDiskQueryGivesNoDisksAndItsError) {
  fakes::FuentesFalsas e;
  const base::Error causa = base::NewError("IWbemLocator::ConnectServer: HRESULT 0x8004100e");
  e.wmi.Fallar(kConsultaDiscos, causa);
  auto [discos, err] = LeerDiscos(e.fuentes);
  EXPECT_TRUE(discos.empty());
  EXPECT_TRUE(err.MismoQue(causa));
  EXPECT_EQ(e.wmi.consultas.size(), 1U);
}

TEST(DiscosTest, TheAssociationIsAskedWithTheEscapedObjectId) {
  fakes::FuentesFalsas e;
  const std::string objeto =
      R"({1}\\PC\root/Microsoft/Windows/Storage/Providers_v2\SPACES_PhysicalDisk.ObjectId="{a}:PD:{b}")";
  e.wmi.Responder(kConsultaDiscos, {Disco0("0", objeto)});
  e.wmi.Fallar(kConsultaContadores, base::NewError("acceso denegado"));
  e.wmi.Responder(kEspacioAlmacenamiento, WqlContadoresDeDisco(objeto), {Contador("otro", 41, 3, 900, 7)});
  auto [discos, err] = LeerDiscos(e.fuentes);
  ASSERT_EQ(discos.size(), 1U);
  // The association alone gives the counters; the failed bulk query is still told.
  EXPECT_EQ(discos[0].TemperaturaC, 41);
  EXPECT_EQ(discos[0].DesgastePorcentaje, 3);
  EXPECT_EQ(discos[0].HorasEncendido, 900U);
  EXPECT_EQ(discos[0].ErroresLectura, 7U);
  EXPECT_EQ(err.Mensaje(), "contadores: acceso denegado");
  EXPECT_NE(WqlContadoresDeDisco(objeto).find(R"(ObjectId=\"{a}:PD:{b}\")"), std::string::npos);
}

TEST(DiscosTest, CounterMatching) {
  struct Caso {
    std::string nombre;
    std::vector<Fila> discos;
    std::optional<std::vector<Fila>> contadores;                          // nullopt: the bulk query fails
    std::vector<std::pair<std::string, std::vector<Fila>>> asociaciones;  // by ObjectId; absent ones fail
    std::vector<std::optional<std::int64_t>> temperaturas;
    std::string error;
  };
  for (const Caso& c : std::vector<Caso>{
           {"bulk row by DeviceId",
            {Disco0("0"), Disco0("1")},
            std::vector<Fila>{Contador("1", 40), Contador("0", 30)},
            {},
            {30, 40},
            ""},
           {"a later row with the same DeviceId wins",
            {Disco0("0"), Disco0("1")},
            std::vector<Fila>{Contador("0", 30), Contador("1", 40), Contador("0", 31)},
            {},
            {31, 40},
            ""},
           {"one disk takes the only row whatever its DeviceId",
            {Disco0("0")},
            std::vector<Fila>{Contador("7", 45)},
            {},
            {45},
            ""},
           {"an empty association falls back to the bulk rows",
            {Disco0("0", "obj0")},
            std::vector<Fila>{Contador("9", 45)},
            {{"obj0", {}}},
            {45},
            ""},
           {"two disks, counters for disk 0 only",
            {Disco0("0"), Disco0("1")},
            std::vector<Fila>{Contador("0", 33)},
            {},
            {33, std::nullopt},
            "disco 1 sin contadores (contadores: [0])"},
           {"the only row does not serve one of two disks",
            {Disco0("0"), Disco0("1")},
            std::vector<Fila>{Contador("5", 33)},
            {},
            {std::nullopt, std::nullopt},
            "disco 0 sin contadores (contadores: [5]); disco 1 sin contadores (contadores: [5])"},
           {"bulk failure and no association",
            {Disco0("0")},
            std::nullopt,
            {},
            {std::nullopt},
            "contadores: acceso denegado; disco 0 sin contadores (contadores: [])"},
           {"a failing association is told and the bulk row still serves",
            {Disco0("0", "obj0"), Disco0("1", "obj1")},
            std::vector<Fila>{Contador("0", 30), Contador("1", 40)},
            {{"obj1", {Contador("x", 50)}}},
            {30, 50},
            "asociación 0: consulta no prevista en root\\Microsoft\\Windows\\Storage: " + WqlContadoresDeDisco("obj0") +
                ": wmi: la clase no existe"},
           {"no disks, no problem", {}, std::nullopt, {}, {}, "contadores: acceso denegado"},
       }) {
    fakes::FuentesFalsas e;
    e.wmi.Responder(kConsultaDiscos, c.discos);
    if (c.contadores) {
      e.wmi.Responder(kConsultaContadores, *c.contadores);
    } else {
      e.wmi.Fallar(kConsultaContadores, base::NewError("acceso denegado"));
    }
    for (const auto& [objeto, filas] : c.asociaciones)
      e.wmi.Responder(kEspacioAlmacenamiento, WqlContadoresDeDisco(objeto), filas);
    auto [discos, err] = LeerDiscos(e.fuentes);
    ASSERT_EQ(discos.size(), c.discos.size()) << c.nombre;
    for (std::size_t i = 0; i < discos.size(); ++i) {
      EXPECT_EQ(discos[i].TemperaturaC, c.temperaturas[i]) << c.nombre << " disco " << i;
      // A disk without counters has none of the four.
      if (!c.temperaturas[i]) {
        EXPECT_FALSE(discos[i].DesgastePorcentaje || discos[i].HorasEncendido || discos[i].ErroresLectura) << c.nombre;
      }
    }
    EXPECT_EQ(err.Mensaje(), c.error) << c.nombre;
  }
}

TEST(DiscosTest, BusMediaAndHealthWords) {
  struct Caso {
    std::uint64_t medio, bus, salud;
    std::string tipo, palabraBus, palabraSalud;
  };
  const std::vector<Caso> casos = {
      {0, 17, 0, "SSD", "NVME", "SALUDABLE"}, {0, 11, 1, "DESCONOCIDO", "SATA", "ADVERTENCIA"},
      {3, 11, 2, "HDD", "SATA", "CRITICO"},   {4, 7, 5, "SSD", "USB", "DESCONOCIDO"},
      {3, 17, 0, "HDD", "NVME", "SALUDABLE"}, {5, 10, 0, "DESCONOCIDO", "SAS", "SALUDABLE"},
      {4, 8, 0, "SSD", "OTRO", "SALUDABLE"},  {0, 0, 3, "DESCONOCIDO", "OTRO", "DESCONOCIDO"},
  };
  fakes::FuentesFalsas e;
  std::vector<Fila> filas;
  std::vector<Fila> contadores;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    Fila f = Disco0(std::to_string(i));
    f["MediaType"] = casos[i].medio;
    f["BusType"] = casos[i].bus;
    f["HealthStatus"] = casos[i].salud;
    filas.push_back(f);
    contadores.push_back(Contador(std::to_string(i)));
  }
  e.wmi.Responder(kConsultaDiscos, filas);
  e.wmi.Responder(kConsultaContadores, contadores);
  auto [discos, err] = LeerDiscos(e.fuentes);
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_EQ(discos.size(), casos.size());
  for (std::size_t i = 0; i < casos.size(); ++i) {
    EXPECT_EQ(discos[i].Tipo, casos[i].tipo) << i;
    EXPECT_EQ(discos[i].Bus, casos[i].palabraBus) << i;
    EXPECT_EQ(discos[i].Salud, casos[i].palabraSalud) << i;
  }
}

TEST(DiscosTest, CounterValuesAndIdentity) {
  struct Caso {
    std::uint64_t medio, temperatura, desgaste, horas, errores;
    std::optional<std::int64_t> temperaturaC, desgastePorcentaje;
    std::optional<std::uint64_t> horasEncendido;
  };
  for (const Caso& c : std::vector<Caso>{
           {3, 38, 0, 12000, 4, 38, std::nullopt, 12000},   // wear only for SSDs
           {4, 38, 0, 12000, 4, 38, 0, 12000},              // an SSD's wear of 0 is 0
           {4, 0, 7, 0, 0, std::nullopt, 7, std::nullopt},  // no temperature, no hours
       }) {
    fakes::FuentesFalsas e;
    Fila d = Disco0("0");
    d["MediaType"] = c.medio;
    d["FriendlyName"] = std::string("  Samsung SSD 870 EVO 500GB \0", 29);
    d["SerialNumber"] = std::string(" S5Y1.NX0T . . ..  ");
    e.wmi.Responder(kConsultaDiscos, {d});
    e.wmi.Responder(kConsultaContadores, {Contador("0", c.temperatura, c.desgaste, c.horas, c.errores)});
    auto [discos, err] = LeerDiscos(e.fuentes);
    ASSERT_FALSE(err);
    ASSERT_EQ(discos.size(), 1U);
    EXPECT_EQ(discos[0].Modelo, "Samsung SSD 870 EVO 500GB");
    EXPECT_EQ(discos[0].NumeroSerie, "S5Y1.NX0T");
    EXPECT_EQ(discos[0].TamanoBytes, 512110190592U);
    EXPECT_EQ(discos[0].TemperaturaC, c.temperaturaC);
    EXPECT_EQ(discos[0].DesgastePorcentaje, c.desgastePorcentaje);
    EXPECT_EQ(discos[0].HorasEncendido, c.horasEncendido);
    EXPECT_EQ(discos[0].ErroresLectura, c.errores);  // always set, 0 included
  }
}

TEST(VolumenesTest, FilteredSortedAndRounded) {
  fakes::FuentesFalsas e;
  e.sistema.particiones = {{"D:", "NTFS"},  {"C:\\Datos", "ReFS"}, {"E:", "CDFS"}, {"F:", ""},   {"G:", "FAT32"},
                           {"H:", "exFAT"}, {"C:", "NTFS"},        {"I:", "udf"},  {"B:", "FAT"}};
  e.sistema.usos = {{"D:", {100, 25, 75}}, {"C:\\Datos", {1000, 333, 66.7}},
                    {"C:", {500, 0, 100}}, {"E:", {700, 0, 100}},
                    {"F:", {10, 5, 50}},   {"H:", {0, 0, 0}},
                    {"I:", {10, 5, 50}},   {"B:", {3, 1, 66.66666}}};
  // G: has no usage: it fails and is dropped silently.
  auto [volumenes, err] = LeerVolumenes(e.fuentes);
  ASSERT_FALSE(err) << err.Mensaje();
  std::vector<std::string> unidades;
  for (const Volumen& v : volumenes) unidades.push_back(v.Unidad);
  EXPECT_EQ(unidades, (std::vector<std::string>{"B:", "C:", "C:\\Datos", "D:"}));
  EXPECT_EQ(volumenes[0].SistemaArchivos, "FAT");
  EXPECT_DOUBLE_EQ(volumenes[0].UsoPorcentaje, 66.7);
  EXPECT_EQ(volumenes[3].TotalBytes, 100U);
  EXPECT_EQ(volumenes[3].LibreBytes, 25U);
  EXPECT_DOUBLE_EQ(volumenes[3].UsoPorcentaje, 75);
  EXPECT_EQ(volumenes[2].SistemaArchivos, "ReFS");
}

TEST(VolumenesTest, AListingErrorDropsEverything) {
  fakes::FuentesFalsas e;
  e.sistema.particiones = {{"C:", "NTFS"}};
  e.sistema.usos = {{"C:", {100, 50, 50}}};
  e.sistema.errorParticiones = base::NewError("FindNextVolumeW: acceso denegado (código 5)");
  auto [volumenes, err] = LeerVolumenes(e.fuentes);
  EXPECT_TRUE(volumenes.empty());
  EXPECT_TRUE(err.MismoQue(e.sistema.errorParticiones));
}

}  // namespace
}  // namespace collector
