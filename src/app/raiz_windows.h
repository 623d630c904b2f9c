// The composition root on Windows: the real platform objects, wired into the commands.
#pragma once

#include <span>
#include <string>

#include "remoto/descarga.h"

namespace app {

// Runs the process's command (arguments after the program name) on the real Windows platform,
// enrolling at servidorPorDefecto unless told otherwise and fetching RustDesk's installer from
// origenRustDesk, and ends the process with its exit code.
[[noreturn]] void CorrerEnWindowsYSalir(std::span<const std::string> argumentos, std::string servidorPorDefecto,
                                        remoto::OrigenInstalador origenRustDesk);

}  // namespace app
