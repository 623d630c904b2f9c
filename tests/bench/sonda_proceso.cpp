// What a running process holds, seen from Windows: for the first process whose executable has
// the given name, one line "pid handles threads working_set_bytes". Handles are counted in the
// system's handle table (the process's own count is not kept by every system). Run by
// scripts/bench-servicio.sh beside the agent's idle service; exits 1 when no such process runs.
//   sonda_proceso.exe NOMBRE.exe
#include "plataforma/windows/win32.h"
// After <windows.h>.
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <vector>

using plataforma::windows::HandlePropio;

namespace {

// SystemHandleInformation's layout (not in the toolchain's headers).
struct EntradaHandle {
  USHORT proceso;
  USHORT indiceTraza;
  UCHAR tipo;
  UCHAR atributos;
  USHORT valor;
  PVOID objeto;
  ULONG acceso;
};
struct TablaHandles {
  ULONG cuantos;
  EntradaHandle entradas[1];
};

// The handles the process holds; -1 when the table cannot be read.
long HandlesDe(DWORD pid) {
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ULONG largo = 0;
    const NTSTATUS st = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(16), buffer.data(),
                                                 static_cast<ULONG>(buffer.size()), &largo);
    if (st == static_cast<NTSTATUS>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (st < 0) return -1;
    break;
  }
  const auto* tabla = reinterpret_cast<const TablaHandles*>(buffer.data());
  long n = 0;
  for (ULONG i = 0; i < tabla->cuantos; ++i) n += tabla->entradas[i].proceso == static_cast<USHORT>(pid) ? 1 : 0;
  return n;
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
  for (BOOL hay = Process32FirstW(instantanea.get(), &entrada); hay;
       hay = Process32NextW(instantanea.get(), &entrada)) {
    if (_wcsicmp(entrada.szExeFile, argv[1]) != 0) continue;
    HandlePropio proceso(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entrada.th32ProcessID));
    if (!proceso) {
      std::fprintf(stderr, "OpenProcess(%lu): error %lu\n", entrada.th32ProcessID, GetLastError());
      return 1;
    }
    PROCESS_MEMORY_COUNTERS memoria{};
    memoria.cb = sizeof memoria;
    if (!GetProcessMemoryInfo(proceso.get(), &memoria, sizeof memoria)) memoria.WorkingSetSize = 0;
    std::printf("%lu %ld %lu %llu\n", entrada.th32ProcessID, HandlesDe(entrada.th32ProcessID), entrada.cntThreads,
                static_cast<unsigned long long>(memoria.WorkingSetSize));
    return 0;
  }
  std::fprintf(stderr, "no corre %ls\n", argv[1]);
  return 1;
}
