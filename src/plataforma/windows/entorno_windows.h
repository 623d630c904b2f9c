#pragma once

#include "plataforma/entorno.h"

namespace plataforma::windows {

// The process's environment, its executable and the system directory, as Win32 gives them.
// The executable's file is opened once, before main runs, sharing reading only: while the
// process lives nobody can write, rename or delete it. It is checked to be the file the image
// was mapped from: renamed away first, with another file put at its path, it is refused.
class EntornoWindows final : public Entorno {
 public:
  std::string Variable(std::string_view nombre) override;
  base::Resultado<std::filesystem::path> RutaEjecutable() override;
  base::Resultado<std::unique_ptr<ArchivoRetenido>> EjecutableRetenido() override;
  base::Resultado<std::filesystem::path> DirSistema() override;
};

}  // namespace plataforma::windows
