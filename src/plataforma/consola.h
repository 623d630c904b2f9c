// The console the agent was started from. Text is UTF-8 here; the Windows implementation
// writes UTF-16 to a real console and UTF-8 bytes to a pipe or file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plataforma {

class Consola {
 public:
  virtual ~Consola() = default;
  virtual base::Error EscribirSalida(std::string_view texto) = 0;
  virtual base::Error EscribirError(std::string_view texto) = 0;
  // One line typed by the user, without its line end; an error at end of input.
  virtual base::Resultado<std::string> LeerLinea() = 0;
  // True when the process's access token is elevated (administrator).
  virtual bool EsAdministrador() = 0;
  // Starts this executable again with the arguments, asking Windows for elevation.
  virtual base::Error RelanzarElevado(const std::vector<std::string>& argumentos) = 0;
  // Runs paso to its end whatever the user does meanwhile: Ctrl+C and Ctrl+Break are ignored
  // until it has ended, and a console window closed meanwhile (or a logoff) is held until
  // then, as long as the system waits. For the short steps that must not stop halfway.
  virtual base::Error SinInterrupciones(const std::function<base::Error()>& paso) = 0;
};

}  // namespace plataforma
