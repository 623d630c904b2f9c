// The agent's own service under Wine's service manager: the wrapper's stand-in program
// (tests/programas/servicio_propio.cpp) installed, started, stopped and removed as the agent
// does with itself.
#include "plataforma/windows/servicios_windows.h"

#include <fstream>
#include <sstream>

#include "contratos/administrador_servicios_contrato.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/win32.h"

namespace contratos {
namespace {

// The file where the stand-in notes its start and its stop.
std::string Marcas(const std::string& nombre) {
  return (std::filesystem::temp_directory_path() / (nombre + ".txt")).string();
}

plataforma::DefinicionServicio Definicion(const std::string& nombre) {
  plataforma::DefinicionServicio def;
  def.nombre = nombre;
  def.nombreVisible = "Corvialtex - prueba " + nombre;
  def.descripcion = "Servicio de prueba: reporta el estado técnico del equipo.";
  def.ejecutable = CORVIALTEX_SERVICIO_PROPIO;
  def.argumentos = {Marcas(nombre), "1500", nombre};
  def.inicioRetrasado = true;
  def.reiniciarAlFallar = true;
  return def;
}

INSTANTIATE_TEST_SUITE_P(Windows, ContratoAdministradorServicios,
                         testing::Values(ImplementacionAdministrador{
                             [] { return std::make_unique<plataforma::windows::AdministradorServiciosWindows>(); },
                             Definicion}),
                         [](const auto&) { return "Windows"; });

class AdministradorServiciosWindowsTest : public ContratoAdministradorServicios {
 protected:
  // The stand-in's files go with its service, also after a failed test.
  void TearDown() override {
    ContratoAdministradorServicios::TearDown();
    std::error_code ec;
    std::filesystem::remove(Marcas(def_.nombre), ec);
    std::filesystem::remove(Marcas(def_.nombre) + ".vivo", ec);
  }
  std::string LeerMarcas() {
    std::ifstream f(Marcas(def_.nombre));
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// The registration as the service manager keeps it (the executable quoted, its arguments,
// the names, the description, the automatic start), and a stop that returns only once the
// program's own stop, which takes 1.5 s, has finished and its process, which lingers 1.5 s
// after reporting the stop, has ended: stopped, not stopping, and its files let go.
TEST_P(AdministradorServiciosWindowsTest, RegistersTheDefinitionAndStopsOnceTheProgramHasStopped) {
  const base::Error instalar = adm_->Instalar(def_);
  ASSERT_FALSE(instalar) << instalar.Mensaje();
  plataforma::windows::RegistroWindows registro;
  const std::string clave = "SYSTEM\\CurrentControlSet\\Services\\" + def_.nombre;
  EXPECT_EQ(registro.LeerTexto(clave, "ImagePath").valor,
            "\"" + std::string(CORVIALTEX_SERVICIO_PROPIO) + "\" " + Marcas(def_.nombre) + " 1500 " + def_.nombre);
  EXPECT_EQ(registro.LeerTexto(clave, "DisplayName").valor, def_.nombreVisible);
  EXPECT_EQ(registro.LeerTexto(clave, "Description").valor, def_.descripcion);
  EXPECT_EQ(registro.LeerDword(clave, "Start").valor, 2U);

  ASSERT_FALSE(adm_->Iniciar(def_));
  for (int i = 0; i < 100 && LeerMarcas().empty(); ++i) Sleep(100);
  EXPECT_EQ(LeerMarcas(), "iniciar\n");
  const base::Error parar = adm_->Detener(def_, std::chrono::seconds(30));
  ASSERT_FALSE(parar) << parar.Mensaje();
  EXPECT_EQ(LeerMarcas(), "iniciar\ndetener\nsalir\n");
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::remove(Marcas(def_.nombre) + ".vivo", ec)) << ec.message();
}

// A process that, once its service has reported the stop, does not end within a few seconds
// is ended: the stop returns with the process gone (the file it held open can be deleted) and
// "salir" never written.
TEST_P(AdministradorServiciosWindowsTest, AProcessThatOutlivesTheStopIsEnded) {
  def_.argumentos = {Marcas(def_.nombre), "0", def_.nombre, "600000"};
  ASSERT_FALSE(adm_->Instalar(def_));
  ASSERT_FALSE(adm_->Iniciar(def_));
  for (int i = 0; i < 100 && LeerMarcas().empty(); ++i) Sleep(100);
  const base::Error parar = adm_->Detener(def_, std::chrono::seconds(30));
  ASSERT_FALSE(parar) << parar.Mensaje();
  EXPECT_EQ(LeerMarcas(), "iniciar\ndetener\n");
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::remove(Marcas(def_.nombre) + ".vivo", ec)) << ec.message();
  EXPECT_EQ(adm_->Estado(def_).valor, plataforma::EstadoServicio::Detenido);
}

INSTANTIATE_TEST_SUITE_P(Windows, AdministradorServiciosWindowsTest,
                         testing::Values(ImplementacionAdministrador{
                             [] { return std::make_unique<plataforma::windows::AdministradorServiciosWindows>(); },
                             Definicion}),
                         [](const auto&) { return "Windows"; });

}  // namespace
}  // namespace contratos
