// Process start-up on Windows, for the composition root (which must not include <windows.h>).
#pragma once

#include <string>
#include <vector>

namespace plataforma::windows {

// Restricts DLL loading to System32: the agent is often started from a Downloads folder,
// where a planted DLL must never be picked up. Call first thing in main.
void RestringirCargaDeDLL();

// The command-line arguments after the program name, in UTF-8 (read from the UTF-16
// command line, so that accents survive whatever the ANSI code page).
std::vector<std::string> ArgumentosDelProceso();

}  // namespace plataforma::windows
