#pragma once

#include "plataforma/archivos.h"
#include "plataforma/entorno.h"

namespace plataforma::posix {

// A directory is protected by making it its owner's alone (0700); the SDDL text is
// Windows' and is not read here.
class ArchivosPosix final : public Archivos {
 public:
  base::Error ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) override;
  base::Error EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) override;
};

// The process environment.
class EntornoPosix final : public Entorno {
 public:
  std::string Variable(std::string_view nombre) override;
  base::Resultado<std::filesystem::path> RutaEjecutable() override;
};

}  // namespace plataforma::posix
