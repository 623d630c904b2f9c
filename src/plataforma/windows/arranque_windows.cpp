/*
 * Start-up helpers that share no state: one narrows the process-wide DLL search, the other splits
 * the command line into UTF-8 strings.
 */
#include "plataforma/windows/arranque_windows.h"

#include "plataforma/windows/win32.h"

namespace plataforma::windows {

void RestringirCargaDeDLL() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

std::vector<std::string> ArgumentosDelProceso() {
  int n = 0;
  const LocalPropio<wchar_t**> argv(CommandLineToArgvW(GetCommandLineW(), &n));
  std::vector<std::string> argumentos;
  // A failed split gives an empty list, just like a run without arguments.
  if (!argv) return argumentos;
  for (int i = 1; i < n; ++i) argumentos.push_back(Estrecho(argv.get()[i]));  // NOLINT: argv from the API
  return argumentos;
}

}  // namespace plataforma::windows
