// The agent itself with another default server and another origin of RustDesk's installer,
// for the Windows tests of what enrolls at the default server (the setup wizard) or installs
// RustDesk ("soporte permitir") against the development server and the HTTP peer. It runs as
// corvialtex-agent.exe does, with, when set, CORVIALTEX_SERVIDOR_PRUEBA as its default server
// and CORVIALTEX_RUSTDESK_URL with CORVIALTEX_RUSTDESK_SHA256 as the installer's origin. It
// installs itself as the agent does: the service then runs this same program with none of
// them set, as the agent with the build's settings.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/comandos.h"
#include "app/raiz_windows.h"
#include "plataforma/windows/arranque_windows.h"
#include "remoto/rustdesk.h"

namespace {

const char* variable(const char* nombre) {
  return std::getenv(nombre);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
}

}  // namespace

int main() {
  plataforma::windows::RestringirCargaDeDLL();
  const std::vector<std::string> argumentos = plataforma::windows::ArgumentosDelProceso();
  const char* servidor = variable("CORVIALTEX_SERVIDOR_PRUEBA");
  const char* url = variable("CORVIALTEX_RUSTDESK_URL");
  const char* sha256 = variable("CORVIALTEX_RUSTDESK_SHA256");
  app::CorrerEnWindowsYSalir(
      argumentos, servidor != nullptr ? std::string(servidor) : app::ServidorPorDefecto(),
      url != nullptr && sha256 != nullptr ? remoto::OrigenInstalador{url, sha256} : remoto::OrigenOficial());
}
