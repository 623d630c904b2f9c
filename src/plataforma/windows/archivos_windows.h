#pragma once

#include "plataforma/archivos.h"
#include "plataforma/entorno.h"

namespace plataforma::windows {

// Protected DACLs from SDDL text, and a save that replaces the file in one step after the
// new contents reached the disk.
class ArchivosWindows final : public Archivos {
 public:
  base::Error ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) override;
  base::Error EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) override;
};

class EntornoWindows final : public Entorno {
 public:
  std::string Variable(std::string_view nombre) override;
  base::Resultado<std::filesystem::path> RutaEjecutable() override;
};

}  // namespace plataforma::windows
