#pragma once

#include "plataforma/entorno.h"

namespace plataforma::windows {

// The process's environment, its executable and the system directory, as Win32 gives them.
class EntornoWindows final : public Entorno {
 public:
  std::string Variable(std::string_view nombre) override;
  base::Resultado<std::filesystem::path> RutaEjecutable() override;
  base::Resultado<std::filesystem::path> DirSistema() override;
};

}  // namespace plataforma::windows
