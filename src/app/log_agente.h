// agent.log, the service's log in the data directory, kept to a bounded size: a server that
// answers errors for a month must not fill the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/log.h"
#include "plataforma/archivos.h"

namespace app {

// agent.log larger than this moves to agent.log.1, at start and as soon as a line takes it
// past this size, and a new one is begun.
inline constexpr std::size_t kTopeLog = 1048576;
// Older generations kept: agent.log.1 (the newest) to agent.log.3; the oldest goes.
inline constexpr int kGeneracionesLog = 3;

// The log in dirDatos. A log that cannot be opened discards what it is given; a rotation that
// fails leaves the file growing, and is tried again after some more lines.
base::Log AbrirLog(plataforma::Archivos& archivos, const std::filesystem::path& dirDatos,
                   std::shared_ptr<const base::Reloj> reloj);

}  // namespace app
