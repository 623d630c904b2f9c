#include "plataforma/windows/cerrojos_windows.h"

#include <aclapi.h>
#include <sddl.h>

#include <thread>

#include "contratos/cerrojos_contrato.h"
#include "plataforma/windows/win32.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Windows, ContratoCerrojos,
                         testing::Values(ImplementacionCerrojos{
                             "Windows", [] { return std::make_unique<plataforma::windows::CerrojosWindows>(); }}),
                         NombreCerrojos);

namespace {

using plataforma::windows::Ancho;
using plataforma::windows::Estrecho;
using plataforma::windows::HandlePropio;
using plataforma::windows::LocalPropio;

// A holder that ended without letting go (a process that crashed) leaves the lock free.
TEST(CerrojosWindowsTest, ALockWhoseHolderEndedWithoutLettingGoIsFree) {
  plataforma::windows::CerrojosWindows cerrojos;
  std::thread([&] {
    auto [tomado, err] = cerrojos.Tomar("CorvialtexAbandonado", std::chrono::seconds(5));
    ASSERT_FALSE(err) << err.Mensaje();
    (void)tomado.release();  // never let go: the thread ends holding it
  }).join();
  auto [tomado, err] = cerrojos.Tomar("CorvialtexAbandonado", std::chrono::seconds(5));
  EXPECT_FALSE(err) << err.Mensaje();
}

// Made in Global\, where every session's processes and the service meet, with rules for Local
// System and the Administrators only.
TEST(CerrojosWindowsTest, TheLockIsGlobalAndOnlySystemAndAdministratorsMayOpenIt) {
  plataforma::windows::CerrojosWindows cerrojos;
  auto [tomado, err] = cerrojos.Tomar("CorvialtexReglas", std::chrono::seconds(5));
  ASSERT_FALSE(err) << err.Mensaje();
  const HandlePropio mutex(OpenMutexW(READ_CONTROL, FALSE, Ancho("Global\\CorvialtexReglas").c_str()));
  ASSERT_TRUE(mutex) << GetLastError();
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  ASSERT_EQ(GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, sd.put()),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalPropio<wchar_t*> texto;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                   texto.put(), nullptr));
  const std::string sddl = Estrecho(texto.get());
  EXPECT_TRUE(sddl.starts_with("D:P(A;;")) << sddl;
  EXPECT_NE(sddl.find(";;;SY)"), std::string::npos) << sddl;
  EXPECT_NE(sddl.find(";;;BA)"), std::string::npos) << sddl;
  EXPECT_EQ(std::count(sddl.begin(), sddl.end(), '('), 2) << sddl;
}

}  // namespace
}  // namespace contratos
