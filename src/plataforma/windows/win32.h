// Shared helpers of the Windows implementation: UTF-16 conversion at the boundary, an owner
// for handles, and errors that name the call that failed with its code.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace plataforma::windows {

std::wstring Ancho(std::string_view utf8);
std::string Estrecho(std::wstring_view utf16);

// "<call>: <system message> (código N)" for a Win32 error code.
base::Error ErrorWin32(std::string_view llamada, DWORD codigo);
// The same for GetLastError().
base::Error ErrorUltimo(std::string_view llamada);
// "<call>: HRESULT 0x8004100e (<system message>)".
base::Error ErrorHresult(std::string_view llamada, HRESULT hr);

// Owns one handle of a kind; the empty value and the closing function are the kind's.
// Closing keeps the thread's last error, so an error path can still read it.
template <class H, H Vacio, auto Cerrar>
class Propio {
 public:
  Propio() = default;
  explicit Propio(H h) : h_(h) {}
  Propio(const Propio&) = delete;
  Propio& operator=(const Propio&) = delete;
  Propio(Propio&& o) noexcept : h_(std::exchange(o.h_, Vacio)) {}
  Propio& operator=(Propio&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.h_, Vacio));
    return *this;
  }
  ~Propio() { Reset(); }

  H get() const { return h_; }
  explicit operator bool() const { return h_ != Vacio; }
  void Reset(H nuevo = Vacio) {
    if (h_ != Vacio) {
      const DWORD ultimo = GetLastError();
      Cerrar(h_);
      SetLastError(ultimo);
    }
    h_ = nuevo;
  }
  // Empties the owner and hands out the address to receive a new handle.
  H* put() {
    Reset();
    return &h_;
  }
  H release() { return std::exchange(h_, Vacio); }

 private:
  H h_ = Vacio;
};

// Kernel handles. Most calls give nullptr on failure; CreateFile and a few others give
// INVALID_HANDLE_VALUE, which DeArchivo turns into the empty owner.
using HandlePropio = Propio<HANDLE, nullptr, CloseHandle>;
inline HandlePropio DeArchivo(HANDLE h) { return HandlePropio(h == INVALID_HANDLE_VALUE ? nullptr : h); }

}  // namespace plataforma::windows
