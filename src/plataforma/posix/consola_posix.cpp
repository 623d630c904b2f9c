/*
 * Serves the console straight from the standard descriptors, with no buffer of its own: text is
 * handed to the system before each write returns, and nothing needs flushing. Elevation is refused
 * with an error, and administrator means an effective user of root.
 */
#include "plataforma/posix/consola_posix.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/formato.h"

namespace plataforma::posix {
namespace {

base::Error escribir(int fd, std::string_view texto) {
  while (!texto.empty()) {
    const ssize_t n = ::write(fd, texto.data(), texto.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::Errorf("write: %s", std::system_category().message(errno));
    texto.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

base::Error ConsolaPosix::EscribirSalida(std::string_view texto) { return escribir(STDOUT_FILENO, texto); }
base::Error ConsolaPosix::EscribirError(std::string_view texto) { return escribir(STDERR_FILENO, texto); }

base::Resultado<std::string> ConsolaPosix::LeerLinea() {
  std::string linea;
  bool leido = false;
  char c = 0;
  for (;;) {
    // Reading one byte at a time takes nothing beyond the line break, so the rest of the input
    // stays for the next reader.
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) break;
    leido = true;
    if (c == '\n') break;
    linea.push_back(c);
  }
  // A last line without a line break is still returned, and an empty line differs from the end of
  // the input. A read failure ends the line in the same way.
  if (!leido) return {{}, base::NewError("fin de la entrada")};
  if (!linea.empty() && linea.back() == '\r') linea.pop_back();
  return {linea, {}};
}

bool ConsolaPosix::EsAdministrador() { return ::geteuid() == 0; }

base::Error ConsolaPosix::RelanzarElevado(const std::vector<std::string>& /*argumentos*/) {
  return base::NewError("elevar no está disponible en este sistema");
}

// The host runs the agent's commands only in tests: the step simply runs.
base::Error ConsolaPosix::SinInterrupciones(const std::function<base::Error()>& paso) { return paso(); }

}  // namespace plataforma::posix
