// Stands in for RustDesk's rustdesk.exe in the Windows tests: it does what the agent relies
// on, and misbehaves when told to. Its files lie beside it:
//   comportamiento.txt  what to do, "clave=valor" lines (read at every start, so that the
//                       service, started by the service manager, sees it too):
//                         servicio=nunca        --install-service creates nothing
//                         servicio_tarde_ms=N   --install-service returns at once, and the
//                                               service appears N ms later, stopped
//                         parada_ms=N           the service takes N ms to stop
//                         id=TEXTO              what --get-id prints (123456789 unless told)
//                         fallos_id=N           the first N --get-id print nothing
//                         privilegios=no        --option and --get-id answer that they need them
//                         colgar=ORDEN          ORDEN (--get-id, --option...) never ends, and
//                                               leaves a grandchild behind
//                         nieto=ORDEN           ORDEN ends, but a grandchild keeps its output
//                                               open for a minute
//                         paquete_deja=si       the package's removal leaves this program in
//                                               place: a copy of it runs from there for a
//                                               minute, and a running program is not deleted
//   llamadas.txt        one line per start: its arguments, separated by spaces
//   opciones.txt        the options stored by --option, "clave=valor" lines in order
//   lecturas-id.txt     how many times --get-id ran
//   nieto.pid           the process id of the last grandchild
// Orders: --install-service (a "RustDesk" service on automatic start that runs this program
// with --service, started; an uninstall entry; a Run value with --tray; a Startup shortcut),
// --service, --option CLAVE VALOR, --get-id, --uninstall (all of that removed, and this
// program moved out of its folder), --tray and --cm (stay until killed); and its own
// --nieto MS, --instalar-tarde MS and --antes-de-quitar (the package's removal runs it before
// deleting files), which are not recorded.
#include <map>
#include <string>

#include "comun.h"

namespace {

constexpr const wchar_t* kServicio = L"RustDesk";
constexpr const wchar_t* kEntradaDesinstalar = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RustDesk";
constexpr const wchar_t* kClaveInicio = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValorInicio = L"RustDesk Tray";

std::wstring carpetaPropia() {
  const std::wstring ruta = programas::RutaPropia();
  return ruta.substr(0, ruta.find_last_of(L'\\'));
}

std::wstring junto(const wchar_t* nombre) { return carpetaPropia() + L"\\" + nombre; }

std::string leer(const std::wstring& ruta) {
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string texto;
  char trozo[4096];
  DWORD leidos = 0;
  while (ReadFile(h, trozo, sizeof trozo, &leidos, nullptr) && leidos > 0) texto.append(trozo, leidos);
  CloseHandle(h);
  return texto;
}

void escribir(const std::wstring& ruta, const std::string& texto, bool agregar) {
  HANDLE h = CreateFileW(ruta.c_str(), agregar ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, agregar ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD escritos = 0;
  WriteFile(h, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
  CloseHandle(h);
}

std::map<std::string, std::string> comportamiento() {
  std::map<std::string, std::string> ajustes;
  const std::string texto = leer(junto(L"comportamiento.txt"));
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t fin = texto.find('\n', inicio);
    if (fin == std::string::npos) fin = texto.size();
    std::string linea = texto.substr(inicio, fin - inicio);
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    if (const std::size_t igual = linea.find('='); igual != std::string::npos) {
      ajustes[linea.substr(0, igual)] = linea.substr(igual + 1);
    }
    inicio = fin + 1;
  }
  return ajustes;
}

DWORD numero(const std::map<std::string, std::string>& ajustes, const char* clave) {
  const auto it = ajustes.find(clave);
  return it == ajustes.end() ? 0 : static_cast<DWORD>(std::stoul(it->second));
}

bool es(const std::map<std::string, std::string>& ajustes, const char* clave, const std::string& valor) {
  const auto it = ajustes.find(clave);
  return it != ajustes.end() && it->second == valor;
}

// A copy of this program that sleeps ms with this process's output handles, and its id noted.
void dejarNieto(DWORD ms) {
  if (const DWORD pid = programas::LanzarCopia(L"--nieto " + std::to_wstring(ms), true); pid != 0) {
    escribir(junto(L"nieto.pid"), std::to_string(pid), false);
  }
}

// --- the service --------------------------------------------------------------------------

int servicio() {
  return programas::CorrerServicio([] { return numero(comportamiento(), "parada_ms"); });
}

// --- installation and removal ---------------------------------------------------------------

std::wstring accesoBandeja() {
  wchar_t datos[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"ProgramData", datos, MAX_PATH);
  std::wstring ruta = n > 0 && n < MAX_PATH ? std::wstring(datos, n) : L"C:\\ProgramData";
  for (const wchar_t* parte : {L"Microsoft", L"Windows", L"Start Menu", L"Programs", L"Startup"}) {
    ruta += L"\\";
    ruta += parte;
    CreateDirectoryW(ruta.c_str(), nullptr);
  }
  return ruta + L"\\RustDesk Tray.lnk";
}

void escribirTexto(HKEY clave, const wchar_t* nombre, const std::wstring& valor) {
  RegSetValueExW(clave, nombre, 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                 static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
}

// A copy of this program, on its own, that creates the service after ms.
void instalarMasTarde(DWORD ms) { programas::LanzarCopia(L"--instalar-tarde " + std::to_wstring(ms), false); }

// arrancar: the service is started once created. The late one is not: a stop sent while it
// would still be starting is refused, and Wine's taskkill cannot end it the way Windows'
// does, which would make a test of the wait depend on timing.
int instalarServicio(const std::map<std::string, std::string>& ajustes, bool arrancar = true) {
  if (es(ajustes, "servicio", "nunca")) return 0;
  if (const DWORD tarde = numero(ajustes, "servicio_tarde_ms"); tarde > 0) {
    instalarMasTarde(tarde);
    return 0;
  }
  const std::wstring propio = L"\"" + programas::RutaPropia() + L"\"";
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (scm == nullptr) return 2;
  const std::wstring comando = propio + L" --service";
  SC_HANDLE s = CreateServiceW(scm, kServicio, L"RustDesk Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, comando.c_str(), nullptr, nullptr, nullptr,
                               nullptr, nullptr);
  if (s == nullptr) s = OpenServiceW(scm, kServicio, SERVICE_ALL_ACCESS);
  if (s != nullptr) {
    if (arrancar) StartServiceW(s, 0, nullptr);
    CloseServiceHandle(s);
  }
  CloseServiceHandle(scm);

  HKEY clave = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntradaDesinstalar, 0, nullptr, 0, KEY_WRITE, nullptr, &clave, nullptr) ==
      ERROR_SUCCESS) {
    escribirTexto(clave, L"DisplayName", L"RustDesk");
    escribirTexto(clave, L"UninstallString", propio + L" --uninstall");
    RegCloseKey(clave);
  }
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClaveInicio, 0, nullptr, 0, KEY_WRITE, nullptr, &clave, nullptr) ==
      ERROR_SUCCESS) {
    escribirTexto(clave, kValorInicio, propio + L" --tray");
    RegCloseKey(clave);
  }
  escribir(accesoBandeja(), "[acceso directo]\r\n", false);
  return 0;
}

int desinstalar() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (scm != nullptr) {
    if (SC_HANDLE s = OpenServiceW(scm, kServicio, SERVICE_ALL_ACCESS); s != nullptr) {
      SERVICE_STATUS estado{};
      ControlService(s, SERVICE_CONTROL_STOP, &estado);
      for (int i = 0; i < 300 && QueryServiceStatus(s, &estado) && estado.dwCurrentState != SERVICE_STOPPED; ++i) {
        Sleep(100);
      }
      DeleteService(s);
      CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntradaDesinstalar);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kClaveInicio, kValorInicio);
  DeleteFileW(accesoBandeja().c_str());
  // A running program can be renamed, not deleted: out of its folder, the folder no longer
  // holds RustDesk.
  wchar_t temporal[MAX_PATH];
  GetTempPathW(MAX_PATH, temporal);
  const std::wstring fuera =
      std::wstring(temporal) + L"rustdesk-quitado-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  return MoveFileExW(programas::RutaPropia().c_str(), fuera.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring argumentos;
  for (int i = 1; i < argc; ++i) argumentos += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  const std::string orden = argc > 1 ? programas::Utf8(argv[1]) : "";
  if (orden == "--nieto") {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (orden == "--instalar-tarde") {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return instalarServicio({}, false);
  }
  if (orden == "--antes-de-quitar") {
    if (es(comportamiento(), "paquete_deja", "si")) programas::LanzarCopia(L"--nieto 60000", false);
    return 0;
  }
  escribir(junto(L"llamadas.txt"), programas::Utf8(argumentos) + "\r\n", true);
  const auto ajustes = comportamiento();

  if (es(ajustes, "colgar", orden)) {
    dejarNieto(INFINITE);
    Sleep(INFINITE);
  }
  if (es(ajustes, "nieto", orden)) dejarNieto(60000);
  const bool sinPrivilegios = es(ajustes, "privilegios", "no");

  if (orden == "--service") return servicio();
  if (orden == "--install-service") return instalarServicio(ajustes);
  if (orden == "--uninstall") return desinstalar();
  if (orden == "--tray" || orden == "--cm") {
    Sleep(INFINITE);
    return 0;
  }
  if (orden == "--option" && argc == 4) {
    if (sinPrivilegios) {
      programas::Escribir(STD_OUTPUT_HANDLE, "Installation or elevated privileges required!\n");
      return 0;
    }
    escribir(junto(L"opciones.txt"), programas::Utf8(argv[2]) + "=" + programas::Utf8(argv[3]) + "\r\n", true);
    return 0;
  }
  if (orden == "--get-id") {
    if (sinPrivilegios) {
      programas::Escribir(STD_OUTPUT_HANDLE, "Installation or elevated privileges required!\n");
      return 0;
    }
    const std::string antes = leer(junto(L"lecturas-id.txt"));
    const DWORD lecturas = (antes.empty() ? 0 : static_cast<DWORD>(std::stoul(antes))) + 1;
    escribir(junto(L"lecturas-id.txt"), std::to_string(lecturas), false);
    if (lecturas <= numero(ajustes, "fallos_id")) return 0;
    const auto id = ajustes.find("id");
    programas::Escribir(STD_OUTPUT_HANDLE, (id == ajustes.end() ? std::string("123456789") : id->second) + "\n");
    return 0;
  }
  return 1;
}
