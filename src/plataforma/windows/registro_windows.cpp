/*
 * Reads, writes and deletes keys and values under HKEY_LOCAL_MACHINE, converting names and texts
 * between narrow and wide strings around each API call. Reads go through abrir and leer, which
 * turn a missing key or value into an empty result without an error, so a caller can tell absent
 * from failed. EscribirTexto and EscribirDword go through escribir, which creates the key when it
 * is missing; EscribirDwordSiExiste and the deletions only work on keys that are already there. No
 * state is kept between calls: each one opens its own key.
 */
#include "plataforma/windows/registro_windows.h"

#include <cstring>

#include "base/formato.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

// Only for error messages; the API calls take the path without the HKLM prefix, as the root is
// passed as a handle.
std::string rutaClave(std::string_view clave) { return base::Sprintf("HKLM\\%s", clave); }

// Opens a key; a missing key is an empty owner and no error.
base::Resultado<ClavePropia> abrir(std::string_view clave, REGSAM derechos) {
  ClavePropia h;
  // KEY_WOW64_64KEY keeps a 32-bit process from being redirected to the 32-bit view, where it
  // would find other contents under the same path.
  const LSTATUS s = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Ancho(clave).c_str(), 0, derechos | KEY_WOW64_64KEY, h.put());
  if (s == ERROR_FILE_NOT_FOUND) return {ClavePropia(), {}};
  if (s != ERROR_SUCCESS) {
    return {ClavePropia(),
            base::Errorf("abrir %s: %w", rutaClave(clave), ErrorWin32("RegOpenKeyExW", static_cast<DWORD>(s)))};
  }
  return {std::move(h), {}};
}

// Reads a value's type and bytes; a missing key or value is an empty optional.
struct Dato {
  // One of the REG_* types. It tells how to read the bytes, which are kept exactly as the registry
  // returned them.
  DWORD tipo = 0;
  std::vector<BYTE> bytes;
};
base::Resultado<std::optional<Dato>> leer(std::string_view clave, std::string_view valor) {
  auto [h, err] = abrir(clave, KEY_QUERY_VALUE);
  if (err) return {std::nullopt, err};
  if (!h) return {std::nullopt, {}};
  const std::wstring nombre = Ancho(valor);
  Dato d;
  DWORD largo = 0;
  LSTATUS s = ERROR_SUCCESS;
  // Each try asks for the size and then reads. Another process may enlarge the value between the
  // two calls, so the size is asked again, up to four times; after that the last ERROR_MORE_DATA
  // is returned as the error.
  for (int intento = 0; intento < 4; ++intento) {
    s = RegQueryValueExW(h.get(), nombre.c_str(), nullptr, &d.tipo, nullptr, &largo);
    if (s == ERROR_FILE_NOT_FOUND) return {std::nullopt, {}};
    if (s != ERROR_SUCCESS) break;
    // The extra room keeps the buffer from being empty when largo is 0: a null data pointer would
    // turn the read into another size query. The API is still told only largo bytes.
    d.bytes.resize(largo + sizeof(wchar_t));
    DWORD recibido = largo;
    s = RegQueryValueExW(h.get(), nombre.c_str(), nullptr, &d.tipo, d.bytes.data(), &recibido);
    if (s == ERROR_MORE_DATA) continue;  // it grew in between
    if (s != ERROR_SUCCESS) break;
    // Drops the spare room, and the tail too if the value shrank between the calls.
    d.bytes.resize(recibido);
    return {std::move(d), {}};
  }
  return {std::nullopt, base::Errorf("leer %s\\%s: %w", rutaClave(clave), valor,
                                     ErrorWin32("RegQueryValueExW", static_cast<DWORD>(s)))};
}

}  // namespace

base::Resultado<std::vector<std::string>> RegistroWindows::Subclaves(std::string_view clave) {
  auto [h, err] = abrir(clave, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
  // With a missing key err is empty, so the result is an empty list and no error.
  if (err || !h) return {{}, err};
  std::vector<std::string> nombres;
  for (DWORD i = 0;; ++i) {
    wchar_t nombre[256];  // the longest key name the registry allows is 255 characters
    // Set again on every turn: it goes in as the room including the terminator and comes out as
    // the name's length without it.
    DWORD largo = 256;
    const LSTATUS s = RegEnumKeyExW(h.get(), i, nombre, &largo, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_NO_MORE_ITEMS) break;
    if (s != ERROR_SUCCESS) {
      // The names gathered before the failure go back with the error.
      return {nombres, base::Errorf("subclaves de %s: %w", rutaClave(clave),
                                    ErrorWin32("RegEnumKeyExW", static_cast<DWORD>(s)))};
    }
    nombres.push_back(Estrecho(std::wstring_view(nombre, largo)));
  }
  return {nombres, {}};
}

base::Resultado<std::vector<std::string>> RegistroWindows::Valores(std::string_view clave) {
  auto [h, err] = abrir(clave, KEY_QUERY_VALUE);
  if (err || !h) return {{}, err};
  std::vector<std::string> nombres;
  for (DWORD i = 0;; ++i) {
    // A value name has at most 16383 characters, plus the terminator. The buffer is made anew each
    // turn because it is cut to the name's length below.
    std::wstring nombre(16384, L'\0');  // the longest value name
    auto largo = static_cast<DWORD>(nombre.size());
    const LSTATUS s = RegEnumValueW(h.get(), i, nombre.data(), &largo, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_NO_MORE_ITEMS) break;
    if (s != ERROR_SUCCESS) {
      return {nombres,
              base::Errorf("valores de %s: %w", rutaClave(clave), ErrorWin32("RegEnumValueW", static_cast<DWORD>(s)))};
    }
    nombre.resize(largo);
    nombres.push_back(Estrecho(nombre));
  }
  return {nombres, {}};
}

base::Resultado<std::optional<std::string>> RegistroWindows::LeerTexto(std::string_view clave, std::string_view valor) {
  auto [d, err] = leer(clave, valor);
  if (err || !d) return {std::nullopt, err};
  // A REG_EXPAND_SZ text is returned as stored, with its %VARIABLES% not expanded.
  if (d->tipo != REG_SZ && d->tipo != REG_EXPAND_SZ) {
    return {std::nullopt, base::Errorf("leer %s\\%s: el valor no es texto", rutaClave(clave), valor)};
  }
  // Whole characters only: an odd last byte is dropped by the division.
  std::wstring texto(d->bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(texto.data(), d->bytes.data(), texto.size() * sizeof(wchar_t));
  // The registry doesn't guarantee a terminator, nor that there is just one, so the text ends at
  // the first null if there is any. For example, "ab" stored with its terminator is 6 bytes, 3
  // characters, and is cut to 2.
  if (const std::size_t fin = texto.find(L'\0'); fin != std::wstring::npos) texto.resize(fin);
  return {Estrecho(texto), {}};
}

base::Resultado<std::optional<std::uint32_t>> RegistroWindows::LeerDword(std::string_view clave,
                                                                         std::string_view valor) {
  auto [d, err] = leer(clave, valor);
  if (err || !d) return {std::nullopt, err};
  // The type alone doesn't fix the length, as a writer can store any number of bytes as REG_DWORD.
  // The copy below needs exactly 4.
  if (d->tipo != REG_DWORD || d->bytes.size() != sizeof(std::uint32_t)) {
    return {std::nullopt, base::Errorf("leer %s\\%s: el valor no es un DWORD", rutaClave(clave), valor)};
  }
  std::uint32_t n = 0;
  std::memcpy(&n, d->bytes.data(), sizeof n);
  return {n, {}};
}

namespace {

// Creates the key, with any missing parents, before setting the value; an existing key is simply
// opened. largo counts bytes, not characters.
base::Error escribir(std::string_view clave, std::string_view valor, DWORD tipo, const void* datos, DWORD largo) {
  ClavePropia h;
  LSTATUS s = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Ancho(clave).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, h.put(), nullptr);
  if (s != ERROR_SUCCESS) {
    return base::Errorf("crear %s: %w", rutaClave(clave), ErrorWin32("RegCreateKeyExW", static_cast<DWORD>(s)));
  }
  s = RegSetValueExW(h.get(), Ancho(valor).c_str(), 0, tipo, static_cast<const BYTE*>(datos), largo);
  if (s != ERROR_SUCCESS) {
    return base::Errorf("escribir %s\\%s: %w", rutaClave(clave), valor,
                        ErrorWin32("RegSetValueExW", static_cast<DWORD>(s)));
  }
  return {};
}

}  // namespace

base::Error RegistroWindows::EscribirTexto(std::string_view clave, std::string_view valor, std::string_view dato) {
  const std::wstring texto = Ancho(dato);
  // The stored size must include the terminator: "ab" gives (2 + 1) * 2 = 6 bytes.
  return escribir(clave, valor, REG_SZ, texto.c_str(), static_cast<DWORD>((texto.size() + 1) * sizeof(wchar_t)));
}

base::Error RegistroWindows::EscribirDword(std::string_view clave, std::string_view valor, std::uint32_t dato) {
  return escribir(clave, valor, REG_DWORD, &dato, sizeof dato);
}

// What must exist is the key, not the value: in an existing key a missing value is created. False
// without an error means that the key is missing and nothing was written.
base::Resultado<bool> RegistroWindows::EscribirDwordSiExiste(std::string_view clave, std::string_view valor,
                                                             std::uint32_t dato) {
  auto [h, err] = abrir(clave, KEY_SET_VALUE);
  if (err || !h) return {false, err};
  const LSTATUS s = RegSetValueExW(h.get(), Ancho(valor).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dato),
                                   sizeof dato);  // NOLINT: the API's byte view of the value
  if (s != ERROR_SUCCESS) {
    return {false, base::Errorf("escribir %s\\%s: %w", rutaClave(clave), valor,
                                ErrorWin32("RegSetValueExW", static_cast<DWORD>(s)))};
  }
  return {true, {}};
}

base::Error RegistroWindows::BorrarValor(std::string_view clave, std::string_view valor) {
  auto [h, err] = abrir(clave, KEY_SET_VALUE);
  // A missing key, like a missing value below, counts as already deleted, so repeating the call
  // succeeds.
  if (err || !h) return err;
  const LSTATUS s = RegDeleteValueW(h.get(), Ancho(valor).c_str());
  if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) {
    return base::Errorf("borrar %s\\%s: %w", rutaClave(clave), valor,
                        ErrorWin32("RegDeleteValueW", static_cast<DWORD>(s)));
  }
  return {};
}

base::Error RegistroWindows::BorrarArbol(std::string_view clave) {
  // Open the parent and delete the named child with everything below it.
  const std::size_t corte = clave.rfind('\\');
  // The path is split at its last backslash: SOFTWARE\A\B gives the parent SOFTWARE\A and the
  // child B. A path without one names a key directly under HKLM, and is refused.
  if (corte == std::string_view::npos) return base::Errorf("borrar %s: no se borra una clave raíz", rutaClave(clave));
  auto [padre, err] = abrir(clave.substr(0, corte), KEY_ALL_ACCESS);
  if (err) return base::Errorf("borrar %s: %w", rutaClave(clave), err);
  if (!padre) return {};
  const std::wstring hija = Ancho(clave.substr(corte + 1));
  auto fallo = [&](std::string_view llamada, LSTATUS s) {
    return base::Errorf("borrar %s: %w", rutaClave(clave), ErrorWin32(llamada, static_cast<DWORD>(s)));
  };
  // If this call removes the child itself and not just its contents, the RegDeleteKeyExW below
  // answers ERROR_FILE_NOT_FOUND, which is therefore accepted there.
  if (const LSTATUS s = RegDeleteTreeW(padre.get(), hija.c_str()); s != ERROR_SUCCESS) {
    if (s == ERROR_FILE_NOT_FOUND) return {};
    return fallo("RegDeleteTreeW", s);
  }
  // The key itself too, where RegDeleteTreeW only emptied it.
  if (const LSTATUS s = RegDeleteKeyExW(padre.get(), hija.c_str(), KEY_WOW64_64KEY, 0);
      s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) {
    return fallo("RegDeleteKeyExW", s);
  }
  return {};
}

}  // namespace plataforma::windows
