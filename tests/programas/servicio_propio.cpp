// The agent's own service code, the service manager's wrapper, in a program of its own for
// its tests under Wine:   corvialtex-servicio-propio-prueba.exe MARCAS DEMORA_MS NOMBRE [SALIDA_MS]
// Started by the service manager as the service NOMBRE: its start appends "iniciar" to the
// file MARCAS (and fails when DEMORA_MS is "falla"); its stop waits DEMORA_MS, then appends "detener"; the process,
// once it has reported the stop, lingers SALIDA_MS more (DEMORA_MS when not given) before it appends "salir" and ends.
// All its life it holds the file MARCAS.vivo open, shared with nobody, as the agent holds its log.
#include <cwchar>
#include <string>

#include "comun.h"
#include "plataforma/windows/servicios_windows.h"

namespace {

void marcar(const std::wstring& archivo, const std::string& marca) {
  HANDLE h = CreateFileW(archivo.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string linea = marca + "\n";
  DWORD escritos = 0;
  WriteFile(h, linea.data(), static_cast<DWORD>(linea.size()), &escritos, nullptr);
  CloseHandle(h);
}

class Programa final : public plataforma::ProgramaServicio {
 public:
  Programa(std::wstring marcas, DWORD demora, bool falla)
      : marcas_(std::move(marcas)), demora_(demora), falla_(falla) {}
  base::Error Iniciar() override {
    marcar(marcas_, "iniciar");
    return falla_ ? base::NewError("no arranca") : base::Error();
  }
  base::Error Detener() override {
    Sleep(demora_);
    marcar(marcas_, "detener");
    return {};
  }

 private:
  std::wstring marcas_;
  DWORD demora_;
  bool falla_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) return 2;
  // Closed by the process's end, whichever way it comes.
  (void)CreateFileW((std::wstring(argv[1]) + L".vivo").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  plataforma::DefinicionServicio def;
  def.nombre = programas::Utf8(argv[3]);
  Programa programa(argv[1], static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)), std::wstring(argv[2]) == L"falla");
  const base::Error err = plataforma::windows::AdministradorServiciosWindows().Correr(def, programa);
  if (err) marcar(argv[1], "error: " + err.Mensaje());
  Sleep(static_cast<DWORD>(std::wcstoul(argv[argc == 5 ? 4 : 2], nullptr, 10)));
  marcar(argv[1], "salir");
  return err ? 1 : 0;
}
