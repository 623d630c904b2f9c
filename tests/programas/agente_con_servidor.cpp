// The agent itself with another default server, for the Windows tests of what enrolls at the
// default server (the setup wizard) against the development server: run as
// corvialtex-agent.exe is, with CORVIALTEX_SERVIDOR_PRUEBA, when set, as its default server.
// It installs itself as the agent does: the service then runs this same program, with the
// variable unset, as the agent with the build's default.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/comandos.h"
#include "app/raiz_windows.h"
#include "plataforma/windows/arranque_windows.h"

int main() {
  plataforma::windows::RestringirCargaDeDLL();
  const std::vector<std::string> argumentos = plataforma::windows::ArgumentosDelProceso();
  const char* servidor = std::getenv("CORVIALTEX_SERVIDOR_PRUEBA");  // NOLINT(concurrency-mt-unsafe): one thread
  app::CorrerEnWindowsYSalir(argumentos, servidor != nullptr ? std::string(servidor) : app::ServidorPorDefecto());
}
