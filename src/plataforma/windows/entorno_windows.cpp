#include "plataforma/windows/entorno_windows.h"

// After win32.h, which brings <windows.h>.
#include "plataforma/windows/win32.h"
//
#include <psapi.h>

#include <cstdint>

#include "base/formato.h"

namespace plataforma::windows {
namespace {

// The process's own executable file as opened at start, or why it could not be: kept as plain
// values, built before main (no error object is made before it is asked for).
struct ImagenPropia {
  HandlePropio archivo;
  std::string llamada;  // the call that failed and its argument
  DWORD codigo = ERROR_SUCCESS;
  std::wstring mapeada, abierta;  // the names that differed
};

std::wstring rutaModulo() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD r = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (r == 0) return {};
    if (r < ruta.size()) {
      ruta.resize(r);
      return ruta;
    }
    ruta.resize(ruta.size() * 2);
  }
}

// A name the system gives for a handle or a mapping, grown until it fits; empty on failure.
template <class F>
std::wstring nombreDe(F llamar) {
  std::wstring texto(MAX_PATH, L'\0');
  for (;;) {
    const DWORD r = llamar(texto.data(), static_cast<DWORD>(texto.size()));
    if (r == 0) return {};
    if (r < texto.size() - 1) {
      texto.resize(r);
      return texto;
    }
    texto.resize(std::max<std::size_t>(r + 1, texto.size() * 2));
  }
}

bool igualesSinMayusculas(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Whether the open file is the one the image was mapped from. The mapping's name is the file's
// name now (Windows follows renames), in the device form ("\Device\HarddiskVolume3\...") that
// the open file's final NT name has; Wine gives it as "\??\C:\...", its DOS name.
bool esLaImagen(const std::wstring& mapeada, HANDLE abierto, std::wstring& abierta) {
  abierta = nombreDe([&](wchar_t* b, DWORD n) {
    return GetFinalPathNameByHandleW(abierto, b, n, FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
  });
  if (!abierta.empty() && igualesSinMayusculas(mapeada, abierta)) return true;
  constexpr std::wstring_view kDos = L"\\??\\", kLarga = L"\\\\?\\";
  if (!mapeada.starts_with(kDos)) return false;
  abierta = nombreDe([&](wchar_t* b, DWORD n) {
    return GetFinalPathNameByHandleW(abierto, b, n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  std::wstring_view dos = abierta;
  if (dos.starts_with(kLarga)) dos.remove_prefix(kLarga.size());
  return igualesSinMayusculas(std::wstring_view(mapeada).substr(kDos.size()), dos);
}

ImagenPropia abrirImagenPropia() {
  ImagenPropia r;
  const std::wstring ruta = rutaModulo();
  if (ruta.empty()) {
    r.llamada = "GetModuleFileNameW";
    r.codigo = GetLastError();
    return r;
  }
  // Sharing reading only: from here on the file cannot be written, renamed or deleted.
  r.archivo = DeArchivo(
      CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!r.archivo) {
    r.llamada = "CreateFileW(" + Estrecho(ruta) + ")";
    r.codigo = GetLastError();
    return r;
  }
  r.mapeada = nombreDe(
      [](wchar_t* b, DWORD n) { return GetMappedFileNameW(GetCurrentProcess(), GetModuleHandleW(nullptr), b, n); });
  if (r.mapeada.empty()) {
    r.llamada = "GetMappedFileNameW(" + Estrecho(ruta) + ")";
    r.codigo = GetLastError();
    r.archivo.Reset();
    return r;
  }
  if (!esLaImagen(r.mapeada, r.archivo.get(), r.abierta)) {
    r.llamada = "GetMappedFileNameW(" + Estrecho(ruta) + ")";
    r.archivo.Reset();
  }
  return r;
}

// Before main: the sooner it is held, the shorter the time in which it could be swapped.
const ImagenPropia kImagenPropia = abrirImagenPropia();

// Reads from its own offset, so that readers of the one file never move each other.
class ImagenRetenida final : public ArchivoRetenido {
 public:
  ImagenRetenida(HandlePropio archivo, std::string nombre) : archivo_(std::move(archivo)), nombre_(std::move(nombre)) {}
  base::Resultado<std::string> Leer(std::size_t max) override {
    std::string trozo(std::min<std::size_t>(max, 1U << 24), '\0');
    OVERLAPPED desde{};
    desde.Offset = static_cast<DWORD>(leido_);
    desde.OffsetHigh = static_cast<DWORD>(leido_ >> 32);
    DWORD n = 0;
    if (!ReadFile(archivo_.get(), trozo.data(), static_cast<DWORD>(trozo.size()), &n, &desde) &&
        GetLastError() != ERROR_HANDLE_EOF) {
      return {{}, ErrorUltimo("ReadFile(" + nombre_ + ")")};
    }
    trozo.resize(n);
    leido_ += n;
    return {std::move(trozo), {}};
  }

 private:
  HandlePropio archivo_;
  std::string nombre_;
  std::uint64_t leido_ = 0;
};

}  // namespace

std::string EntornoWindows::Variable(std::string_view nombre) {
  const std::wstring n = Ancho(nombre);
  std::wstring valor(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD r = GetEnvironmentVariableW(n.c_str(), valor.data(), static_cast<DWORD>(valor.size()));
    if (r == 0) return {};
    if (r < valor.size()) {
      valor.resize(r);
      return Estrecho(valor);
    }
    valor.resize(r);
  }
}

base::Resultado<std::filesystem::path> EntornoWindows::RutaEjecutable() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD r = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (r == 0) return {{}, ErrorUltimo("GetModuleFileName")};
    if (r < ruta.size()) {
      ruta.resize(r);
      return {std::filesystem::path(ruta), {}};
    }
    ruta.resize(ruta.size() * 2);
  }
}

base::Resultado<std::unique_ptr<ArchivoRetenido>> EntornoWindows::EjecutableRetenido() {
  const ImagenPropia& imagen = kImagenPropia;
  if (!imagen.archivo && imagen.codigo != ERROR_SUCCESS) return {nullptr, ErrorWin32(imagen.llamada, imagen.codigo)};
  if (!imagen.archivo) {
    return {nullptr, base::Errorf("%s: el ejecutable abierto (%s) no es la imagen en ejecución (%s)", imagen.llamada,
                                  Estrecho(imagen.abierta), Estrecho(imagen.mapeada))};
  }
  HandlePropio copia;
  if (!DuplicateHandle(GetCurrentProcess(), imagen.archivo.get(), GetCurrentProcess(), copia.put(), 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return {nullptr, ErrorUltimo("DuplicateHandle(ejecutable propio)")};
  }
  return {std::make_unique<ImagenRetenida>(std::move(copia), Estrecho(rutaModulo())), {}};
}

base::Resultado<std::filesystem::path> EntornoWindows::DirSistema() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    const UINT r = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (r == 0) return {{}, ErrorUltimo("GetSystemDirectoryW")};
    if (r < dir.size()) {
      dir.resize(r);
      return {std::filesystem::path(dir), {}};
    }
    dir.resize(r);
  }
}

}  // namespace plataforma::windows
