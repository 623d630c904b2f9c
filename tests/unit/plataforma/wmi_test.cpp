// The text of a query of a class, made from its definition.
#include <gtest/gtest.h>

#include "plataforma/wmi.h"

namespace plataforma {
namespace {

TEST(ConsultaWmiTest, TextFromTheColumnsTheClassAndTheCondition) {
  struct Caso {
    ConsultaWmi consulta;
    std::string wql;
  };
  for (const Caso& c : std::vector<Caso>{
           {{"root\\cimv2", "Win32_BIOS", {{"SerialNumber", TipoWmi::Texto}}, {}},
            "SELECT SerialNumber FROM Win32_BIOS"},
           {{"root\\cimv2",
             "Win32_NetworkAdapter",
             {{"Index", TipoWmi::Natural}, {"Name", TipoWmi::Texto}},
             "PhysicalAdapter = TRUE"},
            "SELECT Index, Name FROM Win32_NetworkAdapter WHERE PhysicalAdapter = TRUE"},
           // A column read under two types is asked for once, where it first appears.
           {{"root\\cimv2",
             "Win32_PhysicalMemory",
             {{"Capacity", TipoWmi::Natural}, {"Speed", TipoWmi::Natural}, {"Capacity", TipoWmi::Texto}},
             {}},
            "SELECT Capacity, Speed FROM Win32_PhysicalMemory"},
       }) {
    EXPECT_EQ(c.consulta.Wql(), c.wql);
  }
}

}  // namespace
}  // namespace plataforma
