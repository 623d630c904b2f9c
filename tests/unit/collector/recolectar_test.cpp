#include "collector/recolectar.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/formato.h"
#include "base/json.h"
#include "fakes/registro_falso.h"
#include "fakes/reloj_falso.h"
#include "fakes/sistema_falso.h"
#include "fakes/wmi_falso.h"

namespace collector {
namespace {

using base::Error;

struct Entorno {
  fakes::InfoSistemaFalsa sistema;
  fakes::RelojFalso reloj{base::Instante::DesdeUnix(1714568645, 250000000)};
  fakes::WmiFalso wmi;
  fakes::RegistroFalso registro;
  Fuentes fuentes{sistema, reloj, wmi, &registro};
};

Seccion Falla(std::string_view nombre, std::string mensaje) {
  return {nombre, [mensaje](Reporte&) { return base::NewError(mensaje); }};
}

TEST(RecolectarTest, EmptyReportHasEveryListAndTheMachineName) {
  Entorno e;
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", {});
  EXPECT_EQ(r.Version, 1);
  EXPECT_EQ(r.AgenteVersion, "0.7.0");
  EXPECT_EQ(base::FormatearRFC3339(r.TomadoEn), "2024-05-01T13:04:05.25Z");
  EXPECT_EQ(r.Equipo.Hostname, "PC-PRUEBA");
  const base::Json j = AJson(r);
  for (const char* lista : {"discos", "volumenes", "red", "impresoras", "errores"}) {
    EXPECT_TRUE(j[lista].is_array() && j[lista].empty()) << lista;
  }
  EXPECT_TRUE(j["bateria"].is_null());
}

TEST(RecolectarTest, HostNameFailureLeavesItEmptyWithoutAnErrorLine) {
  Entorno e;
  e.sistema.errorNombreHost = base::NewError("GetComputerNameExW: falló");
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", {});
  EXPECT_EQ(r.Equipo.Hostname, "");
  EXPECT_TRUE(r.Errores.empty());
}

TEST(RecolectarTest, FailuresAndFaultsBecomeLinesAndTheDriverGoesOn) {
  Entorno e;
  bool ultimaCorrio = false;
  const std::vector<Seccion> secciones = {
      {"equipo",
       [](Reporte& r) {
         r.Equipo.Fabricante = "ACME";
         return Error{};
       }},
      {"sistema",
       [](Reporte& r) {
         r.Sistema.Nombre = "Windows 11 Pro";  // partial data stays with the error
         return base::Errorf("consulta: %w", base::NewError("0x80041010"));
       }},
      {"cpu", [](Reporte&) -> Error { throw std::out_of_range("índice 3 fuera de rango [0,3)"); }},
      {"memoria", [](Reporte&) -> Error { throw 42; }},
      Falla("discos", "sin espacio de almacenamiento"),
      {"seguridad",
       [&](Reporte&) {
         ultimaCorrio = true;
         return Error{};
       }},
  };
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", secciones);
  EXPECT_TRUE(ultimaCorrio);
  EXPECT_EQ(r.Equipo.Fabricante, "ACME");
  EXPECT_EQ(r.Sistema.Nombre, "Windows 11 Pro");
  EXPECT_EQ(r.Errores, (std::vector<std::string>{
                           "sistema: consulta: 0x80041010",
                           "cpu: pánico: índice 3 fuera de rango [0,3)",
                           "memoria: pánico: excepción desconocida",
                           "discos: sin espacio de almacenamiento",
                       }));
}

TEST(RecolectarTest, BatteryMakesALaptop) {
  struct Caso {
    std::string tipoChasis;
    bool conBateria;
    std::string tipoFinal;
  };
  for (const Caso& c : std::vector<Caso>{{"ESCRITORIO", true, "LAPTOP"},
                                         {"OTRO", true, "LAPTOP"},
                                         {"", true, "LAPTOP"},
                                         {"LAPTOP", true, "LAPTOP"},
                                         {"ESCRITORIO", false, "ESCRITORIO"},
                                         {"", false, ""}}) {
    Entorno e;
    const std::vector<Seccion> secciones = {
        {"equipo",
         [&](Reporte& r) {
           r.Equipo.Tipo = c.tipoChasis;
           return Error{};
         }},
        {"bateria",
         [&](Reporte& r) {
           if (c.conBateria) r.Bateria = Bateria{};
           return Error{};
         }},
    };
    EXPECT_EQ(RecolectarCon(e.fuentes, "0.7.0", secciones).Equipo.Tipo, c.tipoFinal)
        << c.tipoChasis << (c.conBateria ? " con batería" : " sin batería");
  }
}

TEST(RecolectarTest, AFailingValueSectionKeepsWhatItReturned) {
  Entorno e;
  const std::vector<Seccion> secciones = {
      {"discos",
       [](Reporte& r) {
         r.Discos = {Disco{.Modelo = "SSD 1"}};
         return base::NewError("contadores: acceso denegado");
       }},
  };
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", secciones);
  ASSERT_EQ(r.Discos.size(), 1U);
  EXPECT_EQ(r.Errores, std::vector<std::string>{"discos: contadores: acceso denegado"});
}

TEST(RecolectarTest, TheSectionsRunInReportOrder) {
  Entorno e;
  std::vector<std::string_view> nombres;
  for (const Seccion& s : Secciones(e.fuentes)) nombres.push_back(s.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string_view>{"equipo", "sistema", "cpu", "memoria", "discos", "volumenes",
                                                    "bateria", "red", "impresoras", "seguridad"}));
}

TEST(RecolectarTest, WithoutWmiEverySectionFailsInOrderAndTheReportStillComes) {
  Entorno e;
  e.sistema.errorMemoria = base::NewError("GlobalMemoryStatusEx: falló");
  e.sistema.errorParticiones = base::NewError("FindFirstVolumeW: falló");
  const Reporte r = Recolectar(e.fuentes, "0.7.0");
  std::vector<std::string> secciones;
  for (const std::string& linea : r.Errores) secciones.push_back(linea.substr(0, linea.find(':')));
  EXPECT_EQ(secciones, (std::vector<std::string>{"equipo", "sistema", "cpu", "memoria", "discos", "volumenes",
                                                 "bateria", "red", "impresoras", "seguridad"}));
  EXPECT_TRUE(AJson(r)["impresoras"].is_array());
  EXPECT_EQ(r.Errores[3], "memoria: GlobalMemoryStatusEx: falló");
  EXPECT_EQ(r.Errores.back(), "seguridad: no se pudo leer el estado del antivirus");
  EXPECT_EQ(r.Equipo.Tipo, "");
  EXPECT_FALSE(r.Memoria.Modulos);
  EXPECT_FALSE(r.Bateria);
  EXPECT_EQ(r.Equipo.Hostname, "PC-PRUEBA");
}

}  // namespace
}  // namespace collector
