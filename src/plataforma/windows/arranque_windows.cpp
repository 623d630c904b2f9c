#include "plataforma/windows/arranque_windows.h"

#include "plataforma/windows/win32.h"

namespace plataforma::windows {

void RestringirCargaDeDLL() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

std::vector<std::string> ArgumentosDelProceso() {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> argumentos;
  if (argv == nullptr) return argumentos;
  for (int i = 1; i < n; ++i) argumentos.push_back(Estrecho(argv[i]));  // NOLINT: argv from the API
  LocalFree(static_cast<void*>(argv));
  return argumentos;
}

}  // namespace plataforma::windows
