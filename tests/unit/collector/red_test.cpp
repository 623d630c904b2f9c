// Battery, network adapters and antivirus state against tables of rows.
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

// The charge stays at 0 in each row so that only the status drives the result, and the charge
// check doubles as proof that 0 is reported as a value rather than taken for "no battery". Words
// come from exact codes: 6, 7 and 9 share one word, 2 and 3 another, and codes with no word of
// their own fall to DESCONOCIDO instead of causing an error.
TEST(BateriaTest, StatusWords) {
  for (const auto& [estado, palabra] : std::vector<std::pair<std::uint64_t, std::string>>{{1, "DESCARGANDO"},
                                                                                          {2, "CONECTADA"},
                                                                                          {3, "CONECTADA"},
                                                                                          {6, "CARGANDO"},
                                                                                          {7, "CARGANDO"},
                                                                                          {9, "CARGANDO"},
                                                                                          {0, "DESCONOCIDO"},
                                                                                          {4, "DESCONOCIDO"},
                                                                                          {5, "DESCONOCIDO"},
                                                                                          {10, "DESCONOCIDO"},
                                                                                          {11, "DESCONOCIDO"}}) {
    fakes::FuentesFalsas e;
    // Only the main battery query gets an answer here. Capacities and cycles have none, and
    // LeerBateria must still return a battery without an error.
    e.wmi.Responder(kConsultaBateria,
                    {Fila{{"EstimatedChargeRemaining", std::uint64_t{0}}, {"BatteryStatus", estado}}});
    auto [b, err] = LeerBateria(e.fuentes);
    ASSERT_FALSE(err);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Estado, palabra) << estado;
    EXPECT_EQ(b->CargaPorcentaje, 0) << "a charge of 0 is still a charge";
  }
}

// Health is the full-charge capacity over the design capacity, as a percentage with one decimal:
// 42137 / 50000 gives 84.3 and 2 / 3 gives 66.7. The quotient 51000 / 50000 would be 102, so it is
// held at 100. A design capacity of 0 or a missing capacity leaves health empty, which also keeps
// a zero out of the division. A cycle count of 0 is reported as unknown, not as zero cycles.
TEST(BateriaTest, CapacitiesHealthAndCycles) {
  struct Caso {
    std::optional<std::uint64_t> diseno, maxima, ciclos;  // nullopt: the query fails
    // From here on the fields are expected results. They are optional because each value goes
    // missing on its own: a failed cycle query must not blank the capacities, nor the other way
    // round.
    std::optional<std::uint32_t> capDiseno, capMaxima;
    std::optional<double> salud;
    std::optional<std::uint32_t> cuenta;
  };
  for (const Caso& c : std::vector<Caso>{
           {50000, 42137, 312, 50000, 42137, 84.3, 312},
           {50000, 51000, 0, 50000, 51000, 100.0, std::nullopt},  // capped
           {0, 42137, std::nullopt, std::nullopt, 42137, std::nullopt, std::nullopt},
           {std::nullopt, 42137, 5, std::nullopt, 42137, std::nullopt, 5},
           {50000, std::nullopt, std::nullopt, 50000, std::nullopt, std::nullopt, std::nullopt},
           {3, 2, 1, 3, 2, 66.7, 1},
       }) {
    fakes::FuentesFalsas e;
    e.wmi.Responder(kConsultaBateria,
                    {Fila{{"EstimatedChargeRemaining", std::uint64_t{87}}, {"BatteryStatus", std::uint64_t{2}}}});
    // A query without a scripted answer fails in the fake, so skipping the call is how a row
    // simulates a missing source.
    if (c.diseno) e.wmi.Responder(kConsultaCapacidadDiseno, {Fila{{"DesignedCapacity", *c.diseno}}});
    if (c.maxima) e.wmi.Responder(kConsultaCapacidadMaxima, {Fila{{"FullChargedCapacity", *c.maxima}}});
    if (c.ciclos) e.wmi.Responder(kConsultaCiclos, {Fila{{"CycleCount", *c.ciclos}}});
    auto [b, err] = LeerBateria(e.fuentes);
    ASSERT_FALSE(err) << "secondary sources fail silently";
    ASSERT_TRUE(b);
    EXPECT_EQ(b->CargaPorcentaje, 87);
    EXPECT_EQ(b->CapacidadDisenoMWh, c.capDiseno);
    EXPECT_EQ(b->CapacidadMaximaMWh, c.capMaxima);
    // The 99 only labels a failing query in the failure message. It never reaches LeerBateria.
    EXPECT_EQ(b->SaludPorcentaje, c.salud) << c.diseno.value_or(99) << "/" << c.maxima.value_or(99);
    EXPECT_EQ(b->Ciclos, c.cuenta);
  }
}

// An empty result means a machine without a battery, so both the battery and the error come back
// empty. A query that fails also gives no battery, but hands its error on, which lets the caller
// tell the two apart.
TEST(BateriaTest, NoBatteryIsNotAnErrorButAFailingQueryIs) {
  {
    fakes::FuentesFalsas e;
    e.wmi.Responder(kConsultaBateria, {});
    auto [b, err] = LeerBateria(e.fuentes);
    EXPECT_FALSE(b);
    EXPECT_FALSE(err);
    // Once the main query shows no battery, the capacity and cycle queries must not be sent.
    EXPECT_EQ(e.wmi.consultas.size(), 1U);
  }
  {
    fakes::FuentesFalsas e;
    const base::Error causa = base::NewError("0x80041003");
    e.wmi.Fallar(kConsultaBateria, causa);
    auto [b, err] = LeerBateria(e.fuentes);
    EXPECT_FALSE(b);
    EXPECT_TRUE(err.MismoQue(causa));
  }
}

// Builds an adapter row that is connected at 1 Gbps unless told otherwise. The MAC ends in the
// index, so a test can see which row an address came from: index 2 gives AA:AA:AA:AA:AA:2.
Fila Adaptador0(std::uint64_t indice, std::string nombre, std::string conexion, std::uint64_t estado = 2,
                std::uint64_t velocidad = 1000000000) {
  return Fila{{"Index", indice},
              {"Name", std::move(nombre)},
              {"NetConnectionID", std::move(conexion)},
              {"NetConnectionStatus", estado},
              {"MACAddress", std::string("AA:AA:AA:AA:AA:") + std::to_string(indice)},
              {"Speed", velocidad},
              {"PhysicalAdapter", true}};
}

// Adapters are joined to configurations by Index, and each row tries one rule. Rows 3 and 8 must
// vanish as Bluetooth, the first by its adapter name and the second by its connection name in
// capitals. The other six keep their order, so red[2] is row 4 and red[5] is row 7; adding or
// moving a row shifts the positions checked below.
TEST(RedTest, AdaptersWithTheirConfiguration) {
  fakes::FuentesFalsas e;
  e.wmi.Responder(kConsultaAdaptadores,
                  {
                      Adaptador0(1, "Intel(R) Ethernet Connection I219-V", "Ethernet"),
                      Adaptador0(2, "Intel(R) Wi-Fi 6 AX201 160MHz", "Wi-Fi", 7),
                      Adaptador0(3, "Bluetooth Device (Personal Area Network)", "Conexión de red"),
                      Adaptador0(4, "Realtek USB GbE", "", 2, 999999),
                      Adaptador0(5, "Realtek PCIe GbE", "WLAN", 2, 2500000000),
                      Adaptador0(6, "Qualcomm WIRELESS Adapter", "Red 2", 2, 0),
                      Adaptador0(7, "Generic 802.11ac", "Red 3", 2, 0),
                      Adaptador0(8, "Otro", "Mi BLUETOOTH", 2, 0),
                  });
  // Index 1 appears twice to show that the later row replaces the earlier one, address list
  // included. Indexes 2, 5, 6 and 7 have no row at all, and index 4 has one with an empty MAC.
  e.wmi.Responder(kConsultaConfiguraciones,
                  {Fila{{"Index", std::uint64_t{1}},
                        {"MACAddress", std::string("old")},
                        {"IPAddress", std::vector<std::string>{"x"}}},
                   Fila{{"Index", std::uint64_t{1}},
                        {"MACAddress", std::string("3C:52:82:00:00:01")},
                        {"IPAddress", std::vector<std::string>{"192.168.1.20", "fe80::1"}},
                        {"DefaultIPGateway", std::vector<std::string>{"192.168.1.1"}},
                        {"DNSServerSearchOrder", std::vector<std::string>{"192.168.1.1", "8.8.8.8"}}},
                   Fila{{"Index", std::uint64_t{4}}, {"MACAddress", std::string("")}}});
  auto [red, err] = LeerRed(e.fuentes);
  ASSERT_FALSE(err) << err.Mensaje();
  std::vector<std::string> nombres;
  for (const Adaptador& a : red) nombres.push_back(a.Nombre);
  // The connection name is used as the adapter's name. Row 4 has none, so it shows up under its
  // device name, Realtek USB GbE.
  EXPECT_EQ(nombres, (std::vector<std::string>{"Ethernet", "Wi-Fi", "Realtek USB GbE", "WLAN", "Red 2", "Red 3"}));

  EXPECT_EQ(red[0].MAC, "3C:52:82:00:00:01");  // the later configuration row of the same index
  EXPECT_EQ(red[0].IPs, (std::vector<std::string>{"192.168.1.20", "fe80::1"}));
  EXPECT_EQ(red[0].Gateway, std::vector<std::string>{"192.168.1.1"});
  EXPECT_EQ(red[0].DNS, (std::vector<std::string>{"192.168.1.1", "8.8.8.8"}));
  EXPECT_TRUE(red[0].Conectado);
  // Speed comes in bits per second and is reported in whole megabits: 1000000000 / 1000000 = 1000.
  EXPECT_EQ(red[0].VelocidadMbps, 1000U);
  EXPECT_FALSE(red[0].Inalambrico);

  EXPECT_FALSE(red[1].Conectado);  // status 7
  // The row does carry the default speed of 1000000000, but an adapter that is not connected
  // reports 0.
  EXPECT_EQ(red[1].VelocidadMbps, 0U);
  EXPECT_TRUE(red[1].Inalambrico);
  EXPECT_EQ(red[1].MAC, "AA:AA:AA:AA:AA:2");  // no configuration: the adapter's own
  EXPECT_TRUE(red[1].IPs.empty() && red[1].Gateway.empty() && red[1].DNS.empty());

  EXPECT_EQ(red[2].MAC, "AA:AA:AA:AA:AA:4");  // an empty configured MAC gives way to the adapter's
  EXPECT_EQ(red[2].VelocidadMbps, 0U);        // truncated
  EXPECT_FALSE(red[2].Inalambrico);
  EXPECT_EQ(red[3].VelocidadMbps, 2500U);
  EXPECT_TRUE(red[3].Inalambrico);  // the connection name counts
  // Matching ignores case, since the device name says WIRELESS in capitals. The next adapter is
  // recognised by 802.11 alone; neither connection name gives a hint.
  EXPECT_TRUE(red[4].Inalambrico);
  EXPECT_TRUE(red[5].Inalambrico);
}

// Configurations only add detail, so losing them keeps the adapters, with their own MAC and empty
// lists. Without the adapter query there is nothing to list, and its error is passed on.
TEST(RedTest, FailingQueries) {
  {
    fakes::FuentesFalsas e;
    e.wmi.Responder(kConsultaAdaptadores, {Adaptador0(1, "Ethernet", "")});
    e.wmi.Fallar(kConsultaConfiguraciones, base::NewError("sin configuración"));
    auto [red, err] = LeerRed(e.fuentes);
    ASSERT_FALSE(err);
    ASSERT_EQ(red.size(), 1U);
    EXPECT_EQ(red[0].MAC, "AA:AA:AA:AA:AA:1");
    EXPECT_TRUE(red[0].IPs.empty());
  }
  {
    fakes::FuentesFalsas e;
    const base::Error causa = base::NewError("0x80041003");
    e.wmi.Fallar(kConsultaAdaptadores, causa);
    auto [red, err] = LeerRed(e.fuentes);
    EXPECT_TRUE(red.empty());
    EXPECT_TRUE(err.MismoQue(causa));
  }
}

Fila Producto(std::string nombre, std::uint64_t estado) {
  return Fila{{"DisplayName", std::move(nombre)}, {"ProductState", estado}};
}

// The name goes to the first active product, or failing that to the first one that has a name.
// Real-time protection and signature age come from Defender alone. An error is due only when
// neither source yields a row; one of them is enough for success.
TEST(SeguridadTest, AntivirusDecodingAndTheErrorRule) {
  // Active means that bits 12-15 hold exactly 1: 0x061000 shifted right by 12 is 0x61, whose low
  // nibble is 1.
  constexpr std::uint64_t kActivo = 0x061000;       // enabled, signatures up to date
  constexpr std::uint64_t kActivoViejo = 0x061010;  // enabled, signatures out of date: still active
  // Shifted right by 12 this gives 0x60, low nibble 0. The 1 in it sits in bits 8-11, which must
  // not count.
  constexpr std::uint64_t kInactivo = 0x060100;
  constexpr std::uint64_t kOtroNibble = 0x062000;  // bits 12-15 hold 2: not active
  struct Caso {
    std::string nombre;
    std::optional<std::vector<Fila>> productos;  // nullopt: the query fails
    std::optional<Fila> defender;                // nullopt: the query fails
    std::string antivirus;
    std::optional<bool> activo, tiempoReal;
    std::optional<std::uint32_t> dias;
    bool error;
  };
  // Off and 0 days are real readings and must arrive as false and 0, not as empty optionals.
  const Fila defenderApagado{{"RealTimeProtectionEnabled", false}, {"AntivirusSignatureAge", std::uint64_t{0}}};
  const Fila defenderEncendido{{"RealTimeProtectionEnabled", true}, {"AntivirusSignatureAge", std::uint64_t{3}}};
  // In the first row B beats A because A is inactive, and beats C because B comes earlier.
  for (const Caso& c : std::vector<Caso>{
           {"inactive A, active B",
            std::vector<Fila>{Producto("A", kInactivo), Producto("B", kActivo), Producto("C", kActivo)},
            defenderEncendido, "B", true, true, 3, false},
           {"only inactive products", std::vector<Fila>{Producto("A", kInactivo), Producto("C", kOtroNibble)},
            std::nullopt, "A", false, std::nullopt, std::nullopt, false},
           {"signature bits are not read", std::vector<Fila>{Producto("D", kActivoViejo)}, std::nullopt, "D", true,
            std::nullopt, std::nullopt, false},
           {"an unnamed first row gives way", std::vector<Fila>{Producto("", kInactivo), Producto("E", kInactivo)},
            std::nullopt, "E", false, std::nullopt, std::nullopt, false},
           {"Security Center fails, Defender off", std::nullopt, defenderApagado, "", std::nullopt, false, 0, false},
           {"both fail", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, true},
           {"no products, no Defender row", std::vector<Fila>{}, std::nullopt, "", std::nullopt, std::nullopt,
            std::nullopt, true},
       }) {
    fakes::FuentesFalsas e;
    if (c.productos) {
      e.wmi.Responder(kConsultaAntivirus, *c.productos);
    } else {
      e.wmi.Fallar(kConsultaAntivirus, base::NewError("espacio inexistente"));
    }
    // Without a scripted row the Defender query fails. The one case that needs an empty answer
    // instead is picked by its name, so renaming it in the table means renaming it here, or it
    // would silently test a failing query.
    if (c.defender) {
      e.wmi.Responder(kConsultaDefender, {*c.defender});
    } else if (c.nombre == "no products, no Defender row") {
      e.wmi.Responder(kConsultaDefender, {});
    }
    Seguridad s;
    const base::Error err = LeerSeguridad(e.fuentes, s);
    EXPECT_EQ(s.AntivirusNombre, c.antivirus) << c.nombre;
    EXPECT_EQ(s.AntivirusActivo, c.activo) << c.nombre;
    EXPECT_EQ(s.ProteccionTiempoReal, c.tiempoReal) << c.nombre;
    EXPECT_EQ(s.AntiguedadFirmasDias, c.dias) << c.nombre;
    // The fields above are checked in the error rows too: they must stay empty. Two failed queries
    // and two empty answers end in the same message.
    if (c.error) {
      EXPECT_EQ(err.Mensaje(), "no se pudo leer el estado del antivirus") << c.nombre;
    } else {
      EXPECT_FALSE(err) << c.nombre;
    }
  }
}

}  // namespace
}  // namespace collector
