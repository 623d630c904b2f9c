// RustDesk's kind of service under Wine's service manager: a stand-in service program
// (tests/programas/servicio.cpp) created and deleted by the test itself.
#include "plataforma/windows/servicios_ajenos_windows.h"
#include "contratos/servicios_ajenos_contrato.h"
#include "plataforma/windows/win32.h"

namespace contratos {
namespace {

using plataforma::windows::Ancho;
using plataforma::windows::ServicioPropio;

// The contract suite's creation hook. It registers through the service manager directly, so the
// port under test is left unused. A failed ASSERT returns from this helper alone; the calling test
// carries on with the failure recorded.
void Crear(plataforma::ServiciosAjenos&, const std::string& nombre, plataforma::InicioServicio inicio, bool retrasado) {
  const ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(scm) << "OpenSCManagerW: " << GetLastError();
  // The quotes keep a path with spaces together as one program name in the service's command line.
  const std::wstring ruta = L"\"" + Ancho(CORVIALTEX_SERVICIO) + L"\"";
  // The start type goes through as the enum's own number, so the values of InicioServicio must
  // equal the Win32 start codes.
  const ServicioPropio s(CreateServiceW(scm.get(), Ancho(nombre).c_str(), Ancho(nombre).c_str(), SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS, static_cast<DWORD>(inicio), SERVICE_ERROR_NORMAL,
                                        ruta.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(s) << "CreateServiceW: " << GetLastError();
  SERVICE_DELAYED_AUTO_START_INFO retraso{retrasado ? TRUE : FALSE};
  // Wine keeps no delayed start: it answers ERROR_INVALID_LEVEL, and the suite knows.
  if (!ChangeServiceConfig2W(s.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &retraso)) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  }
}

void Borrar(plataforma::ServiciosAjenos&, const std::string& nombre) {
  const ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(scm) << "OpenSCManagerW: " << GetLastError();
  const ServicioPropio s(OpenServiceW(scm.get(), Ancho(nombre).c_str(), SERVICE_ALL_ACCESS));
  // A service that cannot be opened, for example because a test already deleted it, leaves nothing
  // to clean up.
  if (!s) return;
  SERVICE_STATUS estado{};
  if (ControlService(s.get(), SERVICE_CONTROL_STOP, &estado)) {
    // Up to 600 polls of 100 ms give the program about 60 s to stop. A service that was not
    // running refuses the stop control, and the wait is skipped.
    for (int i = 0; i < 600 && QueryServiceStatus(s.get(), &estado) && estado.dwCurrentState != SERVICE_STOPPED; ++i) {
      Sleep(100);
    }
  }
  EXPECT_TRUE(DeleteService(s.get())) << "DeleteService: " << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Windows, ContratoServiciosAjenos,
                         testing::Values(ImplementacionServicios{
                             [] { return std::make_unique<plataforma::windows::ServiciosAjenosWindows>(); }, Crear,
                             Borrar, false}),
                         [](const auto&) { return "Windows"; });

}  // namespace
}  // namespace contratos
