// What a running process holds, seen from Windows: for the first process whose executable has
// the given name, one line "pid handles threads working_set_bytes cpu_seconds". Run by
// scripts/bench-servicio.sh beside the agent's idle service; exits 1 when no such process runs.
//   sonda_proceso.exe NOMBRE.exe
#include "plataforma/windows/win32.h"
// After <windows.h>.
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

using plataforma::windows::HandlePropio;

namespace {

double Segundos(const FILETIME& f) {
  ULARGE_INTEGER u;
  u.LowPart = f.dwLowDateTime;
  u.HighPart = f.dwHighDateTime;
  return static_cast<double>(u.QuadPart) / 1e7;  // 100-ns units
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: sonda_proceso NOMBRE.exe\n");
    return 2;
  }
  HandlePropio instantanea = plataforma::windows::DeInvalido(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!instantanea) {
    std::fprintf(stderr, "CreateToolhelp32Snapshot: error %lu\n", GetLastError());
    return 1;
  }
  PROCESSENTRY32W entrada{};
  entrada.dwSize = sizeof entrada;
  for (BOOL hay = Process32FirstW(instantanea.get(), &entrada); hay; hay = Process32NextW(instantanea.get(), &entrada)) {
    if (_wcsicmp(entrada.szExeFile, argv[1]) != 0) continue;
    HandlePropio proceso(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entrada.th32ProcessID));
    if (!proceso) {
      std::fprintf(stderr, "OpenProcess(%lu): error %lu\n", entrada.th32ProcessID, GetLastError());
      return 1;
    }
    DWORD handles = 0;
    if (!GetProcessHandleCount(proceso.get(), &handles)) handles = 0;
    PROCESS_MEMORY_COUNTERS memoria{};
    memoria.cb = sizeof memoria;
    if (!GetProcessMemoryInfo(proceso.get(), &memoria, sizeof memoria)) memoria.WorkingSetSize = 0;
    FILETIME creado, fin, nucleo, usuario;
    double cpu = 0;
    if (GetProcessTimes(proceso.get(), &creado, &fin, &nucleo, &usuario)) cpu = Segundos(nucleo) + Segundos(usuario);
    std::printf("%lu %lu %lu %llu %.3f\n", entrada.th32ProcessID, handles, entrada.cntThreads,
                static_cast<unsigned long long>(memoria.WorkingSetSize), cpu);
    return 0;
  }
  std::fprintf(stderr, "no corre %ls\n", argv[1]);
  return 1;
}
