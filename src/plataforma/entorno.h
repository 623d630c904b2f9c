// The only environment facts the agent reads.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "plataforma/archivos.h"

namespace plataforma {

class Entorno {
 public:
  virtual ~Entorno() = default;
  // "ProgramData" and "ProgramFiles"; empty when unset.
  virtual std::string Variable(std::string_view nombre) = 0;
  // Absolute path of the running executable.
  virtual base::Resultado<std::filesystem::path> RutaEjecutable() = 0;
  // The running executable's bytes, each call from their start, read from the file as the
  // process found it when it started and held since (ArchivoRetenido's rules), never opened
  // again by its path: whoever may write the executable's folder could by then have put
  // another file there.
  virtual base::Resultado<std::unique_ptr<ArchivoRetenido>> EjecutableRetenido() = 0;
  // The system directory (System32), as the system gives it and never from a variable: the
  // system's tools (msiexec, taskkill, cmd) are started from there by full path.
  virtual base::Resultado<std::filesystem::path> DirSistema() = 0;
};

// The folder a variable names ("ProgramData", "ProgramFiles"), porDefecto when it is empty,
// then the given parts; cleaned, in the platform's separators.
std::filesystem::path CarpetaDe(Entorno& entorno, std::string_view variable, std::string_view porDefecto,
                                std::initializer_list<std::string_view> partes);

}  // namespace plataforma
