// Building a Windows command line from separate arguments, so that the child's
// CommandLineToArgvW (and the C runtime) reads back exactly the same arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plataforma {

// One argument, quoted only when it needs it (empty, blanks, tabs, quotes), with the
// backslash-doubling rules of the Microsoft C runtime.
std::string CitarArgumentoWindows(std::string_view argumento);

// The program path, always quoted, then each argument quoted as needed, separated by blanks.
std::string LineaDeComandos(std::string_view programa, const std::vector<std::string>& argumentos);

}  // namespace plataforma
