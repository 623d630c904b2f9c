// A service for the tests of the service operations: it reports running once started and
// stopped once told to stop, and does nothing else.
//   corvialtex-servicio-prueba.exe [MS]   MS: how long the stop takes (0 unless told)
#include <cwchar>

#include "comun.h"

namespace {

DWORD demora = 0;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) demora = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  return programas::CorrerServicio([] { return demora; });
}
