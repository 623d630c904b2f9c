// Shared helpers of the Windows implementation: UTF-16 conversion at the boundary, the one
// owner of every kind of handle, and errors that name the call that failed with its code.
// Nothing outside this header closes or frees what the system hands out.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Before <windows.h>, which would otherwise bring the older Winsock.
#include <winsock2.h>
//
#include <windows.h>
// After <windows.h>, which they need.
#include <bcrypt.h>
#include <oleauto.h>
#include <shellapi.h>
#include <winhttp.h>
#include <ws2tcpip.h>

#include <filesystem>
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
// "<call>: NTSTATUS 0xc000000d", for the BCrypt calls.
base::Error ErrorNtstatus(std::string_view llamada, NTSTATUS estado);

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
// INVALID_HANDLE_VALUE, which DeInvalido turns into the empty owner.
using HandlePropio = Propio<HANDLE, nullptr, CloseHandle>;
template <class P = HandlePropio>
P DeInvalido(HANDLE h) {
  return P(h == INVALID_HANDLE_VALUE ? nullptr : h);
}
inline HandlePropio DeArchivo(HANDLE h) { return DeInvalido(h); }

// A child process: the process and its first thread.
struct ProcesoPropio {
  HandlePropio proceso;
  HandlePropio hilo;
};

// A search of FindFirstVolumeW (INVALID_HANDLE_VALUE on failure: DeInvalido).
using BusquedaVolumenPropia = Propio<HANDLE, nullptr, FindVolumeClose>;

// What a call allocates with LocalAlloc for its caller (FormatMessage's text, the list of
// CommandLineToArgvW, security descriptors), of the pointer type the call gives.
template <class T>
using LocalPropio = Propio<T, nullptr, LocalFree>;
// The same for GlobalAlloc (the texts of WinHttpGetDefaultProxyConfiguration).
template <class T>
using GlobalPropio = Propio<T, nullptr, GlobalFree>;

// Where the file or directory a handle holds really is (GetFinalPathNameByHandle, links
// resolved), as a drive path or a share path, without the system's own prefixes. que names it
// in errors.
base::Resultado<std::filesystem::path> RutaFinalDe(HANDLE h, std::string_view que);

// A security descriptor made from SDDL text; the error names the call and the text.
base::Error DescriptorDeSddl(std::string_view sddl, LocalPropio<PSECURITY_DESCRIPTOR>& sd);

// The attribute list of a process being created (its memory is the caller's).
using AtributosProcesoPropios = Propio<LPPROC_THREAD_ATTRIBUTE_LIST, nullptr, DeleteProcThreadAttributeList>;

// A security identifier made by AllocateAndInitializeSid.
using SidPropio = Propio<PSID, nullptr, FreeSid>;

using ClavePropia = Propio<HKEY, nullptr, RegCloseKey>;
// A source of the event log opened for writing (RegisterEventSourceW).
using FuenteEventosPropia = Propio<HANDLE, nullptr, DeregisterEventSource>;
// The service manager and its services.
using ServicioPropio = Propio<SC_HANDLE, nullptr, CloseServiceHandle>;
// BCrypt: an algorithm provider and a hash computation.
inline void CerrarAlgoritmoBCrypt(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, 0); }
using AlgoritmoBCryptPropio = Propio<BCRYPT_ALG_HANDLE, nullptr, CerrarAlgoritmoBCrypt>;
using HashBCryptPropio = Propio<BCRYPT_HASH_HANDLE, nullptr, BCryptDestroyHash>;
using InternetPropio = Propio<HINTERNET, nullptr, WinHttpCloseHandle>;
using SocketPropio = Propio<SOCKET, INVALID_SOCKET, closesocket>;
// The list of GetAddrInfoW.
using DireccionesPropias = Propio<ADDRINFOW*, nullptr, FreeAddrInfoW>;

// COM: an interface pointer holds one reference.
template <class T>
void SoltarCom(T* p) {
  p->Release();
}
template <class T>
using ComPropio = Propio<T*, nullptr, SoltarCom<T>>;
using BstrPropio = Propio<BSTR, nullptr, SysFreeString>;

// A VARIANT and whatever it holds (a text, an array, an interface).
class VariantePropia {
 public:
  VariantePropia() { VariantInit(&v); }
  VariantePropia(const VariantePropia&) = delete;
  VariantePropia& operator=(const VariantePropia&) = delete;
  ~VariantePropia() { VariantClear(&v); }
  // Empties it and hands out the address to receive a new value.
  VARIANT* put() {
    VariantClear(&v);
    return &v;
  }

  VARIANT v;
};

}  // namespace plataforma::windows
