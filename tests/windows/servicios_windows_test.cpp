// The agent's own service under Wine's service manager: the wrapper's stand-in program
// (tests/programas/servicio_propio.cpp) installed, started, stopped and removed as the agent
// does with itself.
#include "plataforma/windows/servicios_windows.h"

#include <fstream>
#include <sstream>

#include "base/ruta.h"
#include "base/texto.h"
#include "contratos/administrador_servicios_contrato.h"
#include "plataforma/windows/procesos_windows.h"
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

// The stand-in's program fails its start.
plataforma::DefinicionServicio QueNoArranca(const std::string& nombre) {
  plataforma::DefinicionServicio def = Definicion(nombre);
  def.argumentos[1] = "falla";
  return def;
}

INSTANTIATE_TEST_SUITE_P(Windows, ContratoAdministradorServicios,
                         testing::Values(ImplementacionAdministrador{
                             [] { return std::make_unique<plataforma::windows::AdministradorServiciosWindows>(); },
                             Definicion, QueNoArranca}),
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
  // The registration as the service manager keeps it: the executable quoted with its
  // arguments, the names, the description, the automatic start, the normal error control.
  void ComprobarRegistro() {
    plataforma::windows::RegistroWindows registro;
    const std::string clave = "SYSTEM\\CurrentControlSet\\Services\\" + def_.nombre;
    EXPECT_EQ(registro.LeerTexto(clave, "ImagePath").valor,
              "\"" + std::string(CORVIALTEX_SERVICIO_PROPIO) + "\" " + Marcas(def_.nombre) + " 1500 " + def_.nombre);
    EXPECT_EQ(registro.LeerTexto(clave, "DisplayName").valor, def_.nombreVisible);
    EXPECT_EQ(registro.LeerTexto(clave, "Description").valor, def_.descripcion);
    EXPECT_EQ(registro.LeerDword(clave, "Start").valor, 2U);
    EXPECT_EQ(registro.LeerDword(clave, "ErrorControl").valor, 1U);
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
  ComprobarRegistro();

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

// A registration made by hand (another program, started on demand, another name shown, no
// description) is given the whole definition; the service then runs the definition's program.
TEST_P(AdministradorServiciosWindowsTest, AHandMadeRegistrationIsRepairedWhole) {
  {
    const plataforma::windows::ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    ASSERT_TRUE(scm);
    const std::wstring otra = L"\"C:\\windows\\system32\\notepad.exe\"";
    const plataforma::windows::ServicioPropio s(
        CreateServiceW(scm.get(), plataforma::windows::Ancho(def_.nombre).c_str(), L"Agente viejo", SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, otra.c_str(), nullptr,
                       nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(s) << GetLastError();
  }
  const base::Error reparar = adm_->Instalar(def_);
  ASSERT_FALSE(reparar) << reparar.Mensaje();
  ComprobarRegistro();

  ASSERT_FALSE(adm_->Iniciar(def_));
  auto [pid, err] = adm_->Proceso(def_);
  ASSERT_FALSE(err) << err.Mensaje();
  plataforma::windows::ProcesosWindows procesos;
  auto [imagen, errImagen] = procesos.RutaImagen(pid);
  ASSERT_FALSE(errImagen) << errImagen.Mensaje();
  EXPECT_TRUE(base::IgualSinMayusculas(
      base::Utf8DeRuta(imagen), base::Utf8DeRuta(std::filesystem::path(CORVIALTEX_SERVICIO_PROPIO).lexically_normal())))
      << base::Utf8DeRuta(imagen);
  ASSERT_FALSE(adm_->Detener(def_, std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Windows, AdministradorServiciosWindowsTest,
                         testing::Values(ImplementacionAdministrador{
                             [] { return std::make_unique<plataforma::windows::AdministradorServiciosWindows>(); },
                             Definicion, QueNoArranca}),
                         [](const auto&) { return "Windows"; });

}  // namespace
}  // namespace contratos
