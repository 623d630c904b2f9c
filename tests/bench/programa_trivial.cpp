// The smallest program the toolchain makes, built like the agent (static, same flags), that
// waits for ever: the yardstick of resident memory under Wine in scripts/bench-servicio.sh,
// and the ordinary process that keeps the prefix, and so its services, alive meanwhile.
#include <windows.h>

int wmain() {
  Sleep(INFINITE);
  return 0;
}
