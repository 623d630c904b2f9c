/*
 * Converts text between UTF-8 and UTF-16, builds errors from Windows codes, and turns a handle
 * into a path and SDDL text into a security descriptor. Win32 codes and HRESULTs share one lookup
 * of the system's message and fall back to the bare number when it yields no text; an NTSTATUS is
 * printed as hex without a lookup. The path and descriptor helpers report failure through the
 * thread's last error.
 */
#include "plataforma/windows/win32.h"

#include <sddl.h>

#include <cstdint>

#include "base/formato.h"

namespace plataforma::windows {

std::wstring Ancho(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. With an explicit length, n counts no terminator: the two UTF-8
  // bytes of "ñ" give n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring s(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), s.data(), n);
  return s;
}

std::string Estrecho(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), s.data(), n, nullptr, nullptr);
  return s;
}

namespace {

std::string mensajeSistema(DWORD codigo) {
  LocalPropio<wchar_t*> buffer;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, codigo, 0,
      reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);  // NOLINT: the API's documented cast
  std::string texto;
  if (n > 0 && buffer) texto = Estrecho(std::wstring_view(buffer.get(), n));
  // System messages usually end in ".\r\n"; trimming lets the code follow on the same line.
  while (!texto.empty() &&
         (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' ' || texto.back() == '.')) {
    texto.pop_back();
  }
  return texto;
}

}  // namespace

base::Error ErrorWin32(std::string_view llamada, DWORD codigo) {
  const std::string mensaje = mensajeSistema(codigo);
  if (mensaje.empty()) return base::Errorf("%s: código %d", llamada, codigo);
  return base::Errorf("%s: %s (código %d)", llamada, mensaje, codigo);
}

// The last error is read before the message lookup makes system calls that could replace it.
base::Error ErrorUltimo(std::string_view llamada) { return ErrorWin32(llamada, GetLastError()); }

base::Error ErrorNtstatus(std::string_view llamada, NTSTATUS estado) {
  return base::Errorf("%s: NTSTATUS 0x%08x", llamada, static_cast<std::uint32_t>(estado));
}

base::Error ErrorHresult(std::string_view llamada, HRESULT hr) {
  const auto codigo = static_cast<DWORD>(hr);
  const std::string mensaje = mensajeSistema(codigo);
  if (mensaje.empty()) return base::Errorf("%s: HRESULT 0x%08x", llamada, codigo);
  return base::Errorf("%s: HRESULT 0x%08x (%s)", llamada, codigo, mensaje);
}

base::Resultado<std::filesystem::path> RutaFinalDe(HANDLE h, std::string_view que) {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, ruta.data(), static_cast<DWORD>(ruta.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {{}, ErrorUltimo("GetFinalPathNameByHandle(" + std::string(que) + ")")};
    // On success n excludes the terminator; when the buffer is too small it includes it. A
    // 300-character path first gives 301, then 300, which is below the new size and ends the loop.
    if (n < ruta.size()) {
      ruta.resize(n);
      break;
    }
    ruta.resize(n);
  }
  // The system's own prefixes, which no program given the path writes.
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  // Tested first because kLocal is also a prefix of kUnc: \\?\UNC\srv\d must become \\srv\d, not
  // UNC\srv\d.
  if (ruta.starts_with(kUnc)) return {std::filesystem::path(L"\\\\" + ruta.substr(kUnc.size())), {}};
  if (ruta.starts_with(kLocal)) return {std::filesystem::path(ruta.substr(kLocal.size())), {}};
  return {std::filesystem::path(ruta), {}};
}

base::Error DescriptorDeSddl(std::string_view sddl, LocalPropio<PSECURITY_DESCRIPTOR>& sd) {
  // put() frees whatever sd held before, even if the conversion then fails.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Ancho(sddl).c_str(), SDDL_REVISION_1, sd.put(), nullptr)) {
    return ErrorUltimo(base::Sprintf("ConvertStringSecurityDescriptorToSecurityDescriptor(%q)", sddl));
  }
  return {};
}

}  // namespace plataforma::windows
