#include "plataforma/windows/consola_windows.h"

#include "base/formato.h"
#include "plataforma/linea_comandos.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

bool esConsola(HANDLE h) {
  DWORD modo = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &modo) != 0;
}

// A real console shows UTF-16 as it is, whatever its code page; a pipe or a file gets the
// UTF-8 bytes. Errors name the call and the stream (nombre).
base::Error escribir(DWORD cual, std::string_view nombre, std::string_view texto) {
  HANDLE h = GetStdHandle(cual);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};  // no such stream: nothing to write to
  auto fallo = [nombre](std::string_view llamada, DWORD codigo) {
    return ErrorWin32(base::Sprintf("%s(%s)", llamada, nombre), codigo);
  };
  auto nada = [nombre](std::string_view llamada) { return base::Errorf("%s(%s): no escribió nada", llamada, nombre); };
  if (esConsola(h)) {
    const std::wstring ancho = Ancho(texto);
    std::size_t hecho = 0;
    while (hecho < ancho.size()) {
      const DWORD pedir = static_cast<DWORD>(std::min<std::size_t>(ancho.size() - hecho, 16384));
      DWORD escritos = 0;
      if (!WriteConsoleW(h, ancho.data() + hecho, pedir, &escritos, nullptr)) {
        return fallo("WriteConsoleW", GetLastError());
      }
      if (escritos == 0) return nada("WriteConsoleW");
      hecho += escritos;
    }
    return {};
  }
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    const DWORD pedir = static_cast<DWORD>(std::min<std::size_t>(texto.size() - hecho, 1 << 20));
    DWORD escritos = 0;
    if (!WriteFile(h, texto.data() + hecho, pedir, &escritos, nullptr)) return fallo("WriteFile", GetLastError());
    if (escritos == 0) return nada("WriteFile");
    hecho += escritos;
  }
  return {};
}

}  // namespace

base::Error ConsolaWindows::EscribirSalida(std::string_view texto) {
  return escribir(STD_OUTPUT_HANDLE, "salida estándar", texto);
}

base::Error ConsolaWindows::EscribirError(std::string_view texto) {
  return escribir(STD_ERROR_HANDLE, "error estándar", texto);
}

base::Resultado<std::string> ConsolaWindows::LeerLinea() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {{}, base::NewError("no hay entrada estándar")};
  std::string linea;
  bool leido = false;
  if (esConsola(h)) {
    std::wstring ancho;
    wchar_t c = 0;
    DWORD n = 0;
    while (ReadConsoleW(h, &c, 1, &n, nullptr) && n == 1) {
      leido = true;
      if (c == L'\n') break;
      ancho.push_back(c);
    }
    linea = Estrecho(ancho);
  } else {
    char c = 0;
    DWORD n = 0;
    while (ReadFile(h, &c, 1, &n, nullptr) && n == 1) {
      leido = true;
      if (c == '\n') break;
      linea.push_back(c);
    }
  }
  if (!leido) return {{}, base::NewError("fin de la entrada")};
  if (!linea.empty() && linea.back() == '\r') linea.pop_back();
  return {linea, {}};
}

bool ConsolaWindows::EsAdministrador() {
  HandlePropio token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  TOKEN_ELEVATION elevacion{};
  DWORD largo = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevacion, sizeof elevacion, &largo)) return false;
  return elevacion.TokenIsElevated != 0;
}

base::Error ConsolaWindows::RelanzarElevado(const std::vector<std::string>& argumentos) {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (n == 0) return ErrorUltimo("GetModuleFileNameW");
    if (n < ruta.size()) {
      ruta.resize(n);
      break;
    }
    ruta.resize(ruta.size() * 2);
  }
  std::string parametros;
  for (const std::string& a : argumentos) {
    if (!parametros.empty()) parametros += ' ';
    parametros += CitarArgumentoWindows(a);
  }
  const std::wstring anchos = Ancho(parametros);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = L"runas";
  info.lpFile = ruta.c_str();
  info.lpParameters = anchos.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const DWORD codigo = GetLastError();
    return ErrorWin32(base::Sprintf("ShellExecuteExW(runas %s)", Estrecho(ruta)), codigo);
  }
  return {};
}

namespace {

// Set while a step that must not be interrupted runs; for the process's whole life, so that a
// handler still running as the step ends never waits on a closed handle.
HANDLE pasoTerminado() {
  static const HANDLE evento = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return evento;
}

BOOL WINAPI esperarPaso(DWORD evento) {
  // Ctrl+C and Ctrl+Break are handled: the step goes on. A closed window, a logoff or a
  // shutdown ends the process once this returns: the step ends first (the system waits a
  // few seconds for it, then ends the process anyway).
  if (evento == CTRL_C_EVENT || evento == CTRL_BREAK_EVENT) return TRUE;
  WaitForSingleObject(pasoTerminado(), INFINITE);
  return FALSE;
}

}  // namespace

base::Error ConsolaWindows::SinInterrupciones(const std::function<base::Error()>& paso) {
  const HANDLE terminado = pasoTerminado();
  if (terminado == nullptr) return ErrorUltimo("CreateEventW");
  ResetEvent(terminado);
  if (!SetConsoleCtrlHandler(esperarPaso, TRUE)) {
    SetEvent(terminado);
    return ErrorUltimo("SetConsoleCtrlHandler");
  }
  base::Error err = paso();
  SetEvent(terminado);
  SetConsoleCtrlHandler(esperarPaso, FALSE);
  return err;
}

}  // namespace plataforma::windows
