#include "plataforma/windows/cerrojos_windows.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "base/formato.h"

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

// Anyone may make a mutex in Global\ first: one found made by someone else than Local System
// or the Administrators is refused, the error naming the call and the lock. Here its owner is
// this test's user, or the Users (what a standard user's would be), and its rules let anyone
// in; a lock this agent makes is the Administrators'.
TEST(CerrojosWindowsTest, ALockSomeoneElseMadeFirstIsRefused) {
  HandlePropio token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  std::vector<std::uint64_t> memoria(256);
  DWORD n = 0;
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, memoria.data(), memoria.size() * 8, &n));
  LocalPropio<wchar_t*> usuario;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(memoria.data())->User.Sid,  // NOLINT: API buffer
                                     usuario.put()));
  const struct {
    const char* nombre;
    std::string dueno;
  } casos[] = {{"CorvialtexDeUnUsuario", Estrecho(usuario.get())}, {"CorvialtexDeLosUsuarios", "BU"}};
  plataforma::windows::CerrojosWindows cerrojos;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    LocalPropio<PSECURITY_DESCRIPTOR> sd;
    ASSERT_FALSE(plataforma::windows::DescriptorDeSddl("O:" + c.dueno + "D:(A;;GA;;;WD)", sd));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    const HandlePropio primero(CreateMutexW(&sa, FALSE, Ancho(std::string("Global\\") + c.nombre).c_str()));
    ASSERT_TRUE(primero) << GetLastError();
    auto [tomado, err] = cerrojos.Tomar(c.nombre, std::chrono::seconds(1));
    EXPECT_EQ(tomado, nullptr);
    const std::string esperado =
        base::Sprintf("GetSecurityInfo(%q): el cerrojo ya existía y es de ", std::string("Global\\") + c.nombre);
    EXPECT_TRUE(err.Mensaje().starts_with(esperado)) << err.Mensaje();
  }

  auto [tomado, err] = cerrojos.Tomar("CorvialtexDelAgente", std::chrono::seconds(5));
  ASSERT_FALSE(err) << err.Mensaje();
  const HandlePropio mutex(OpenMutexW(READ_CONTROL, FALSE, L"Global\\CorvialtexDelAgente"));
  ASSERT_TRUE(mutex) << GetLastError();
  PSID dueno = nullptr;
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  ASSERT_EQ(GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &dueno, nullptr, nullptr,
                            nullptr, sd.put()),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dueno, nullptr);
  EXPECT_TRUE(IsWellKnownSid(dueno, WinBuiltinAdministratorsSid));
}

}  // namespace
}  // namespace contratos
