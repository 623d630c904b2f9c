/*
 * Answers questions about the machine through Win32 calls: host name, uptime, CPU load, memory,
 * mounted volumes and the space on one of them. Each method asks the system afresh and keeps
 * nothing between calls. Particiones strips the trailing backslash from mount points and Uso puts
 * it back, so the paths of one can be passed to the other.
 */
#include "plataforma/windows/sistema_windows.h"

#include "base/formato.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
std::uint64_t ticks(const FILETIME& f) { return (std::uint64_t{f.dwHighDateTime} << 32U) | f.dwLowDateTime; }

struct TiemposSistema {
  std::uint64_t inactivo, nucleo, usuario;
};

base::Resultado<TiemposSistema> leerTiempos() {
  FILETIME inactivo{}, nucleo{}, usuario{};
  if (!GetSystemTimes(&inactivo, &nucleo, &usuario)) return {{}, ErrorUltimo("GetSystemTimes")};
  return {{ticks(inactivo), ticks(nucleo), ticks(usuario)}, {}};
}

// A multi-string of NUL-terminated names ending in an empty one.
std::vector<std::wstring> listaMultiple(const std::wstring& bloque) {
  std::vector<std::wstring> nombres;
  for (std::size_t i = 0; i < bloque.size() && bloque[i] != L'\0';) {
    const std::size_t fin = bloque.find(L'\0', i);
    nombres.emplace_back(bloque.substr(i, fin - i));
    i = fin + 1;
  }
  return nombres;
}

// While it lives, an empty removable drive answers with an error instead of asking the user
// to insert a disk.
class SinDialogosDeUnidad {
 public:
  // The mode belongs to the calling thread, so the object must be destroyed on the thread that
  // made it.
  SinDialogosDeUnidad() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &anterior_); }
  SinDialogosDeUnidad(const SinDialogosDeUnidad&) = delete;
  SinDialogosDeUnidad& operator=(const SinDialogosDeUnidad&) = delete;
  ~SinDialogosDeUnidad() { SetThreadErrorMode(anterior_, nullptr); }

 private:
  DWORD anterior_ = 0;
};

}  // namespace

base::Resultado<std::string> InfoSistemaWindows::NombreHost() {
  DWORD largo = 0;
  // This call is meant to fail: it only reports the size, counting the final NUL. The second call
  // sets largo without it, so "PC1" gives 4, then 3, and the resize drops the NUL.
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &largo);
  if (largo == 0) return {{}, ErrorUltimo("GetComputerNameExW")};
  std::wstring nombre(largo, L'\0');
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, nombre.data(), &largo)) {
    return {{}, ErrorUltimo("GetComputerNameExW")};
  }
  nombre.resize(largo);
  return {Estrecho(nombre), {}};
}

std::uint64_t InfoSistemaWindows::SegundosEncendido() { return GetTickCount64() / 1000; }

base::Resultado<double> InfoSistemaWindows::UsoCPU() {
  auto [antes, err] = leerTiempos();
  if (err) return {{}, err};
  // The system's counters are running totals, so the load is that of the second between two
  // readings; the caller is blocked meanwhile.
  Sleep(1000);
  auto [despues, err2] = leerTiempos();
  if (err2) return {{}, err2};
  // Kernel time includes idle time.
  const std::uint64_t inactivo = despues.inactivo - antes.inactivo;
  // With 900 idle, 1000 kernel and 200 user ticks, total is 1200 and the result 25.0.
  const std::uint64_t total = (despues.nucleo - antes.nucleo) + (despues.usuario - antes.usuario);
  // Avoids a division by zero and an unsigned subtraction that would wrap.
  if (total == 0 || inactivo > total) return {0.0, {}};
  return {100.0 * static_cast<double>(total - inactivo) / static_cast<double>(total), {}};
}

base::Resultado<EstadoMemoria> InfoSistemaWindows::Memoria() {
  MEMORYSTATUSEX estado{};
  // The call fails unless the structure's size is set first.
  estado.dwLength = sizeof estado;
  if (!GlobalMemoryStatusEx(&estado)) return {{}, ErrorUltimo("GlobalMemoryStatusEx")};
  return {{estado.ullTotalPhys, estado.ullAvailPhys, estado.dwMemoryLoad}, {}};
}

base::Resultado<std::vector<Particion>> InfoSistemaWindows::Particiones() {
  const SinDialogosDeUnidad sinDialogos;
  std::vector<Particion> particiones;
  std::wstring volumen(MAX_PATH + 1, L'\0');
  const auto busqueda =
      DeInvalido<BusquedaVolumenPropia>(FindFirstVolumeW(volumen.data(), static_cast<DWORD>(volumen.size())));
  if (!busqueda) return {{}, ErrorUltimo("FindFirstVolumeW")};
  do {
    const std::wstring nombreVolumen(volumen.c_str());
    DWORD largo = 0;
    GetVolumePathNamesForVolumeNameW(nombreVolumen.c_str(), nullptr, 0, &largo);
    // In a do-while, continue still evaluates the condition, so the search moves on to the next
    // volume.
    if (largo == 0) continue;  // not mounted anywhere
    // The call is told of largo characters only, so the extra one stays NUL and ends the list for
    // listaMultiple.
    std::wstring rutas(largo + 1, L'\0');
    if (!GetVolumePathNamesForVolumeNameW(nombreVolumen.c_str(), rutas.data(), largo, &largo)) continue;
    // A drive without a medium (an empty card reader or DVD drive) reports no file system.
    wchar_t sistema[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(nombreVolumen.c_str(), nullptr, 0, nullptr, nullptr, nullptr, sistema, MAX_PATH + 1)) {
      sistema[0] = L'\0';
    }
    for (std::wstring punto : listaMultiple(rutas)) {
      // "C:\" is the drive "C:"; "C:\Datos\" the folder "C:\Datos".
      if (punto.size() > 1 && punto.back() == L'\\') punto.pop_back();
      particiones.push_back({Estrecho(punto), Estrecho(sistema)});
    }
  } while (FindNextVolumeW(busqueda.get(), volumen.data(), static_cast<DWORD>(volumen.size())));
  // FindNextVolumeW returns false both at the end and on failure; only the error code tells them
  // apart. On failure the partitions found so far go back with the error.
  if (const DWORD ultimo = GetLastError(); ultimo != ERROR_NO_MORE_FILES) {
    return {particiones, ErrorWin32("FindNextVolumeW", ultimo)};
  }
  return {particiones, {}};
}

base::Resultado<UsoVolumen> InfoSistemaWindows::Uso(std::string_view puntoMontaje) {
  // The root of the mount point: "C:" alone would mean the current folder on drive C, which
  // may lie on another volume mounted in a folder.
  std::wstring raiz = Ancho(puntoMontaje);
  if (raiz.empty() || raiz.back() != L'\\') raiz.push_back(L'\\');
  const SinDialogosDeUnidad sinDialogos;
  ULARGE_INTEGER libreUsuario{}, total{}, libre{};
  if (!GetDiskFreeSpaceExW(raiz.c_str(), &libreUsuario, &total, &libre)) {
    return {{}, ErrorUltimo(base::Sprintf("GetDiskFreeSpaceExW(%s)", puntoMontaje))};
  }
  UsoVolumen uso{total.QuadPart, libre.QuadPart, 0};
  // Under disk quotas the total may be the user's share while the free bytes are the whole
  // volume's, so free can exceed total; the percentage then stays 0. With 200 total and 50 free it
  // is 75.0.
  if (uso.totalBytes > 0 && uso.libreBytes <= uso.totalBytes) {
    uso.usoPorcentaje =
        static_cast<double>(uso.totalBytes - uso.libreBytes) / static_cast<double>(uso.totalBytes) * 100.0;
  }
  return {uso, {}};
}

}  // namespace plataforma::windows
