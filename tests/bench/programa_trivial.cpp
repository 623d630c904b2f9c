// The smallest program the toolchain makes, built like the agent (static, same flags), that
// waits for ever: the yardstick of resident memory under Wine in scripts/bench-servicio.sh,
// and the ordinary process that keeps the prefix, and so its services, alive meanwhile.
//   programa_trivial.exe [HILOS]
// With HILOS, that many threads in all wait (Wine gives every thread about 1 MB of resident
// memory of its own, whatever its stack): the yardstick for a program with as many threads.
#include <windows.h>

#include <cwchar>

namespace {

DWORD WINAPI Esperar(LPVOID) {
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const long hilos = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 1;
  for (long i = 1; i < hilos; ++i) {
    HANDLE h = CreateThread(nullptr, 0, Esperar, nullptr, 0, nullptr);
    if (h == nullptr) return 1;
    CloseHandle(h);
  }
  Sleep(INFINITE);
  return 0;
}
