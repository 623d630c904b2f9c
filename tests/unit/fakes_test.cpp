// The fakes other tests lean on must behave like what they stand for.
#include <gtest/gtest.h>

#include "fakes/registro_falso.h"
#include "fakes/wmi_falso.h"

namespace {

using plataforma::ConsultaWmi;
using plataforma::TipoWmi;

TEST(WmiFalsoTest, ServesAnyChoiceOfColumnsAndRecordsQueries) {
  fakes::WmiFalso wmi;
  const ConsultaWmi consulta{
      "root\\cimv2", "X", {{"B", TipoWmi::Natural}, {"C", TipoWmi::Texto}, {"A", TipoWmi::Texto}}, {}};
  wmi.Responder(consulta, {{{"A", std::string("uno")}, {"B", std::uint64_t{2}}}});
  auto [filas, err] = wmi.Consultar(consulta);
  ASSERT_FALSE(err);
  ASSERT_EQ(filas.size(), 1U);
  EXPECT_EQ(filas[0].Natural(0), 2U);
  EXPECT_EQ(filas[0].Texto(1), "") << "missing column reads as nothing";
  EXPECT_EQ(filas[0].Texto(2), "uno");
  ConsultaWmi enOtroEspacio = consulta;
  enOtroEspacio.espacio = "root\\wmi";
  EXPECT_TRUE(base::Is(wmi.Consultar(enOtroEspacio).error, plataforma::ErrWmiClaseInexistente));
  EXPECT_EQ(wmi.consultas.size(), 2U);
}

TEST(WmiFalsoTest, AQueryTakesItsTimeOnTheClockOrTimesOutAtItsPlazo) {
  fakes::RelojFalso reloj;
  fakes::WmiFalso wmi(&reloj);
  const ConsultaWmi consulta{"root\\cimv2", "X", {{"A", TipoWmi::Texto}}, {}};
  wmi.Responder(consulta, {{{"A", std::string("uno")}}});
  wmi.Tardar(consulta, std::chrono::seconds(5));
  EXPECT_EQ(wmi.Consultar(consulta, std::chrono::seconds(5)).valor.size(), 1U);
  EXPECT_EQ(reloj.Monotono(), std::chrono::seconds(5));
  auto [filas, err] = wmi.Consultar(consulta, std::chrono::milliseconds(4999));
  EXPECT_TRUE(filas.empty());
  EXPECT_TRUE(base::Is(err, plataforma::ErrWmiTiempoAgotado)) << err.Mensaje();
  EXPECT_EQ(reloj.Monotono(), std::chrono::milliseconds(9999));
  EXPECT_EQ(wmi.plazos,
            (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::milliseconds(4999)}));
}

TEST(RegistroFalsoTest, KeysIgnoreCaseAndTreesDeleteWhole) {
  fakes::RegistroFalso reg;
  reg.Poner("SOFTWARE\\Corvialtex\\Agent", "Version", std::string("0.7.0"));
  reg.Poner("SOFTWARE\\Corvialtex\\Agent\\Sub", "N", std::uint32_t{5});
  EXPECT_EQ(reg.LeerTexto("software\\CORVIALTEX\\agent", "Version").valor, "0.7.0");
  EXPECT_EQ(reg.LeerDword("SOFTWARE\\Corvialtex\\Agent\\Sub", "N").valor, 5U);
  EXPECT_TRUE(reg.LeerDword("SOFTWARE\\Corvialtex\\Agent", "Version").error) << "wrong type is an error";
  EXPECT_EQ(reg.Subclaves("SOFTWARE\\Corvialtex").valor, std::vector<std::string>{"Agent"});
  ASSERT_FALSE(reg.BorrarArbol("SOFTWARE\\Corvialtex\\Agent"));
  EXPECT_FALSE(reg.Existe("SOFTWARE\\Corvialtex\\Agent\\Sub"));
  EXPECT_TRUE(reg.Subclaves("SOFTWARE\\Corvialtex").valor.empty());
  EXPECT_TRUE(reg.Subclaves("SOFTWARE\\Nada").valor.empty());
}

}  // namespace
