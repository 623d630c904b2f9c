// A DLL planted beside the agent under a system DLL's name (winhttp.dll, bcrypt.dll,
// shell32.dll), as one left in a Downloads folder would be: loaded into a process, it ends the
// process at once with code 97, which tells the test that the agent took it from its own folder.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID) {
  if (motivo == DLL_PROCESS_ATTACH) TerminateProcess(GetCurrentProcess(), 97);
  return TRUE;
}
