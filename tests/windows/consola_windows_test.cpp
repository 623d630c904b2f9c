#include "plataforma/windows/consola_windows.h"

#include <gtest/gtest.h>

#include "plataforma/windows/win32.h"

namespace {

// Spanish text written to a real console must show as such: written as UTF-16, whatever the
// console's code page. The console's screen is read back cell by cell. CTest runs this test
// on a pseudo-terminal, which Wine turns into a real console.
TEST(ConsolaWindowsTest, SpanishReachesARealConsoleIntact) {
  HANDLE salida = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD modo = 0;
  if (!GetConsoleMode(salida, &modo)) GTEST_SKIP() << "standard output is not a console here";
  SetConsoleOutputCP(437);  // a code page without ñ or ¿: UTF-16 output must not care
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(salida, &info));
  const COORD inicio{0, info.dwCursorPosition.Y};

  plataforma::windows::ConsolaWindows consola;
  const base::Error err = consola.EscribirSalida("¿Vinculación? año → ñandú");
  ASSERT_FALSE(err) << err.Mensaje();

  std::wstring leido(25, L'\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(salida, leido.data(), static_cast<DWORD>(leido.size()), inicio, &n));
  leido.resize(n);
  EXPECT_EQ(leido, L"¿Vinculación? año → ñandú");
  ASSERT_FALSE(consola.EscribirSalida("\n"));
}

TEST(ConsolaWindowsTest, ElevationQueryAnswers) {
  // Wine runs every program as an elevated member of Administrators: a witness that asks
  // for the group rather than for the elevation must agree that this is an administrator.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  plataforma::windows::SidPropio administradores;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       administradores.put()));
  BOOL miembro = FALSE;
  ASSERT_TRUE(CheckTokenMembership(nullptr, administradores.get(), &miembro));
  ASSERT_TRUE(miembro) << "Wine was expected to run this test as an administrator";
  plataforma::windows::ConsolaWindows consola;
  EXPECT_TRUE(consola.EsAdministrador());
}

}  // namespace
