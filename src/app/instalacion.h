// Where the agent installs itself: the executable the service runs, in Program Files.
#pragma once

#include <filesystem>

#include "plataforma/entorno.h"

namespace app {

// "<ProgramFiles or C:\Program Files>\Corvialtex\Agent".
std::filesystem::path DirInstalacion(plataforma::Entorno& entorno);
// DirInstalacion, then "corvialtex-agent.exe".
std::filesystem::path RutaInstalada(plataforma::Entorno& entorno);

}  // namespace app
