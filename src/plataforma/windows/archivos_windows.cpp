#include "plataforma/windows/archivos_windows.h"

// After win32.h, which brings <windows.h>.
#include "plataforma/windows/win32.h"
//
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/formato.h"
#include "base/ruta.h"
#include "plataforma/windows/aleatorio_windows.h"

namespace plataforma::windows {
namespace {

bool esNoExiste(DWORD codigo) { return codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND; }

// "<path>: <call>: <system message> (código N)", which Is ErrNoExiste when the code says so.
base::Error enTexto(std::string_view llamada, std::string_view rutas, DWORD codigo) {
  base::Error e = base::Errorf("%s: %w", rutas, ErrorWin32(llamada, codigo));
  if (esNoExiste(codigo)) return base::Wrap(e.Mensaje(), {e, ErrNoExiste});
  return e;
}

base::Error enRuta(std::string_view llamada, const std::filesystem::path& ruta, DWORD codigo) {
  return enTexto(llamada, base::Utf8DeRuta(ruta), codigo);
}

// A move names both ends: either may be what is missing. intentos > 1: a target that another
// process holds open (Windows refuses to replace it, even when it shares deletion) is tried
// again every 50 ms, as a reader lets go of a small file within moments.
base::Error mover(const std::filesystem::path& desde, const std::filesystem::path& hacia, int intentos = 1) {
  for (int intento = 1;; ++intento) {
    if (MoveFileExW(desde.c_str(), hacia.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD codigo = GetLastError();
    if (intento >= intentos || (codigo != ERROR_ACCESS_DENIED && codigo != ERROR_SHARING_VIOLATION)) {
      return enTexto("MoveFileEx", base::Sprintf("%s -> %s", base::Utf8DeRuta(desde), base::Utf8DeRuta(hacia)), codigo);
    }
    Sleep(50);
  }
}

base::Error esEnlace(const std::filesystem::path& ruta) {
  return base::Errorf("%s: %w", base::Utf8DeRuta(ruta), ErrEnlace);
}

base::Error noEsLoEsperado(const std::filesystem::path& ruta, bool directorio) {
  return base::Errorf(directorio ? "%s: no es un directorio" : "%s: es un directorio", base::Utf8DeRuta(ruta));
}

TipoEntrada deAtributos(DWORD atributos) {
  if ((atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return TipoEntrada::Enlace;
  if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) return TipoEntrada::Directorio;
  return TipoEntrada::Archivo;
}

// By the path's attributes, which describe a link itself (Wine shows its links only there,
// not on a handle).
base::Resultado<TipoEntrada> tipoDe(const std::filesystem::path& ruta) {
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) {
    const DWORD codigo = GetLastError();
    if (esNoExiste(codigo)) return {TipoEntrada::NoExiste, {}};
    return {TipoEntrada::NoExiste, enRuta("GetFileAttributes", ruta, codigo)};
  }
  return {deAtributos(atributos), {}};
}

// The path names a directory (directorio) or a file, and not a link.
base::Error esperar(const std::filesystem::path& ruta, bool directorio) {
  auto [tipo, err] = tipoDe(ruta);
  if (err) return err;
  if (tipo == TipoEntrada::NoExiste) return enRuta("GetFileAttributes", ruta, ERROR_FILE_NOT_FOUND);
  if (tipo == TipoEntrada::Enlace) return esEnlace(ruta);
  if ((tipo == TipoEntrada::Directorio) != directorio) return noEsLoEsperado(ruta, directorio);
  return {};
}

// Opens the object a path names, a link itself rather than its target.
HandlePropio abrir(const std::filesystem::path& ruta, DWORD acceso, DWORD compartir, DWORD banderas = 0) {
  return DeArchivo(CreateFileW(ruta.c_str(), acceso, compartir, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | banderas, nullptr));
}

// The opened object is still what the path showed: a link swapped in meanwhile is refused.
base::Error comprobar(HANDLE h, const std::filesystem::path& ruta, bool directorio) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return enRuta("GetFileInformationByHandle", ruta, GetLastError());
  const TipoEntrada tipo = deAtributos(info.dwFileAttributes);
  if (tipo == TipoEntrada::Enlace) return esEnlace(ruta);
  if ((tipo == TipoEntrada::Directorio) != directorio) return noEsLoEsperado(ruta, directorio);
  return {};
}

base::Error escribirTodo(HANDLE f, std::string_view datos, const std::filesystem::path& ruta) {
  while (!datos.empty()) {
    const auto pedir = static_cast<DWORD>(std::min<std::size_t>(datos.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD escritos = 0;
    if (!WriteFile(f, datos.data(), pedir, &escritos, nullptr)) return enRuta("WriteFile", ruta, GetLastError());
    datos.remove_prefix(escritos);
  }
  return {};
}

// Up to max bytes; empty at the end of the file.
base::Resultado<std::string> leerTrozo(HANDLE f, std::size_t max, const std::filesystem::path& ruta) {
  std::string trozo(std::min<std::size_t>(max, std::numeric_limits<DWORD>::max() / 2), '\0');
  DWORD leidos = 0;
  if (!ReadFile(f, trozo.data(), static_cast<DWORD>(trozo.size()), &leidos, nullptr)) {
    return {{}, enRuta("ReadFile", ruta, GetLastError())};
  }
  trozo.resize(leidos);
  return {std::move(trozo), {}};
}

class ArchivoNuevoWindows final : public ArchivoNuevo {
 public:
  ArchivoNuevoWindows(HandlePropio f, std::filesystem::path ruta) : f_(std::move(f)), ruta_(std::move(ruta)) {}
  base::Error Escribir(std::string_view datos) override {
    if (!f_) return base::Errorf("%s: el archivo ya se cerró", base::Utf8DeRuta(ruta_));
    return escribirTodo(f_.get(), datos, ruta_);
  }
  base::Error Cerrar() override {
    if (!f_) return {};
    if (!FlushFileBuffers(f_.get())) return enRuta("FlushFileBuffers", ruta_, GetLastError());
    if (!CloseHandle(f_.release())) return enRuta("CloseHandle", ruta_, GetLastError());
    return {};
  }

 private:
  HandlePropio f_;
  std::filesystem::path ruta_;
};

class ArchivoRetenidoWindows final : public ArchivoRetenido {
 public:
  ArchivoRetenidoWindows(HandlePropio f, std::filesystem::path ruta) : f_(std::move(f)), ruta_(std::move(ruta)) {}
  base::Resultado<std::string> Leer(std::size_t max) override { return leerTrozo(f_.get(), max, ruta_); }
  base::Resultado<std::filesystem::path> RutaFinal() override { return RutaFinalDe(f_.get(), base::Utf8DeRuta(ruta_)); }

 private:
  HandlePropio f_;  // shares reading only: no writer, rename or deletion while it is open
  std::filesystem::path ruta_;
};

// A security descriptor from SDDL text, with its DACL and its owner (null when the text names none).
struct Descriptor {
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  PACL dacl = nullptr;
  PSID dueno = nullptr;
};

// Each call's error names the text the descriptor comes from.
base::Error deSddl(std::string_view sddl, Descriptor& d) {
  auto fallo = [sddl](std::string_view llamada, DWORD codigo) {
    return ErrorWin32(base::Sprintf("%s(%q)", llamada, sddl), codigo);
  };
  if (base::Error e = DescriptorDeSddl(sddl, d.sd)) return e;
  BOOL presente = FALSE;
  BOOL porDefecto = FALSE;
  if (!GetSecurityDescriptorDacl(d.sd.get(), &presente, &d.dacl, &porDefecto)) {
    return fallo("GetSecurityDescriptorDacl", GetLastError());
  }
  if (!presente || d.dacl == nullptr) return fallo("GetSecurityDescriptorDacl", ERROR_OBJECT_NOT_FOUND);
  if (!GetSecurityDescriptorOwner(d.sd.get(), &d.dueno, &porDefecto)) {
    return fallo("GetSecurityDescriptorOwner", GetLastError());
  }
  return {};
}

// While it lives, this thread may take over objects whose rules shut the administrators out:
// a copy of the process token for this thread alone, with the administrators' privileges to
// take ownership and to restore (write any owner and DACL) enabled. Without them (a process
// that is not elevated) nothing changes, and the calls that need them fail with their own error.
class Privilegios {
 public:
  Privilegios() {
    if (!ImpersonateSelf(SecurityImpersonation)) return;
    suplantando_ = true;
    HandlePropio token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, token.put())) return;
    for (const wchar_t* nombre : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME, SE_BACKUP_NAME}) {
      TOKEN_PRIVILEGES tp{};
      tp.PrivilegeCount = 1;
      tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      if (LookupPrivilegeValueW(nullptr, nombre, &tp.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr);
      }
    }
  }
  Privilegios(const Privilegios&) = delete;
  Privilegios& operator=(const Privilegios&) = delete;
  ~Privilegios() {
    if (suplantando_) RevertToSelf();
  }

 private:
  bool suplantando_ = false;
};

// Who an existing object belongs to and whether its rules are already the ones wanted.
struct Seguridad {
  // Its owner is someone other than Local System, the Administrators and the user this
  // process runs as (an administrator, or the system: every caller is elevated).
  bool deOtro = false;
  bool reglasPropias = false;  // its DACL is protected and the same as the descriptor's
};

// The user this process runs as.
base::Resultado<std::vector<std::byte>> usuarioPropio() {
  HandlePropio token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {{}, ErrorUltimo("OpenProcessToken")};
  DWORD largo = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &largo);
  std::vector<std::byte> usuario(largo);
  if (!GetTokenInformation(token.get(), TokenUser, usuario.data(), largo, &largo)) {
    return {{}, ErrorUltimo("GetTokenInformation(TokenUser)")};
  }
  return {std::move(usuario), {}};
}

// The DACL of a descriptor as SDDL text, reduced to what decides who gets in: whether it is
// protected, and its entries. The other flags ("AI", "AR") the system sets as it pleases.
base::Resultado<std::wstring> daclEnTexto(PSECURITY_DESCRIPTOR sd, const std::filesystem::path& ruta) {
  LocalPropio<wchar_t*> texto;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, texto.put(),
                                                            nullptr)) {
    return {{}, enRuta("ConvertSecurityDescriptorToStringSecurityDescriptor", ruta, GetLastError())};
  }
  std::wstring_view dacl(texto.get());
  if (dacl.starts_with(L"D:")) dacl.remove_prefix(2);
  const std::size_t entradas = std::min(dacl.find(L'('), dacl.size());
  const bool protegida = dacl.substr(0, entradas).find(L'P') != std::wstring_view::npos;
  return {(protegida ? L"P" : L"-") + std::wstring(dacl.substr(entradas)), {}};
}

base::Resultado<Seguridad> seguridadDe(HANDLE h, const std::filesystem::path& ruta, const Descriptor& d) {
  PSID dueno = nullptr;
  LocalPropio<PSECURITY_DESCRIPTOR> sd;
  const DWORD r = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &dueno,
                                  nullptr, nullptr, nullptr, sd.put());
  if (r != ERROR_SUCCESS) return {{}, enRuta("GetSecurityInfo", ruta, r)};
  auto [usuario, errUsuario] = usuarioPropio();
  if (errUsuario) return {{}, errUsuario};
  const PSID propio = reinterpret_cast<const TOKEN_USER*>(usuario.data())->User.Sid;  // NOLINT: the call's layout
  Seguridad s;
  s.deOtro = dueno == nullptr ||
             (IsWellKnownSid(dueno, WinLocalSystemSid) == FALSE &&
              IsWellKnownSid(dueno, WinBuiltinAdministratorsSid) == FALSE && EqualSid(dueno, propio) == FALSE);
  auto [actual, err] = daclEnTexto(sd.get(), ruta);
  if (err) return {{}, err};
  auto [querida, errQuerida] = daclEnTexto(d.sd.get(), ruta);
  if (errQuerida) return {{}, errQuerida};
  s.reglasPropias = actual == querida;
  return {s, {}};
}

// What an existing directory (never a link) is now.
base::Resultado<Seguridad> examinar(const std::filesystem::path& dir, const Descriptor& d) {
  const HandlePropio h = abrir(dir, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!h) return {{}, enRuta("CreateFile", dir, GetLastError())};
  if (base::Error e = comprobar(h.get(), dir, true)) return {{}, e};
  return seguridadDe(h.get(), dir, d);
}

// Gives one existing object (a directory or a file, never a link) the descriptor's protected
// DACL, and its owner unless told not to, through a handle to that very object.
base::Error tomar(const std::filesystem::path& ruta, const Descriptor& d, bool directorio, bool dueno = true) {
  const HandlePropio h =
      abrir(ruta, READ_CONTROL | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!h) return enRuta("CreateFile", ruta, GetLastError());
  if (base::Error e = comprobar(h.get(), ruta, directorio)) return e;
  SECURITY_INFORMATION que = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  if (dueno && d.dueno != nullptr) que |= OWNER_SECURITY_INFORMATION;
  const DWORD r = SetSecurityInfo(h.get(), SE_FILE_OBJECT, que, d.dueno, nullptr, d.dacl, nullptr);
  if (r != ERROR_SUCCESS) return enRuta("SetSecurityInfo", ruta, r);
  return {};
}

// Everything below a directory whose rules let others in becomes the administrators' as well,
// so that nobody who put something there keeps a hold on it; links, which nothing of the
// agent's is, are deleted.
base::Error tomarContenido(Archivos& archivos, const std::filesystem::path& raiz, const Descriptor& d) {
  std::vector<std::filesystem::path> pendientes{raiz};
  while (!pendientes.empty()) {
    const std::filesystem::path dir = std::move(pendientes.back());
    pendientes.pop_back();
    auto [entradas, err] = archivos.Listar(dir);
    if (err) return err;
    for (const Entrada& e : entradas) {
      const std::filesystem::path ruta = dir / base::RutaDeUtf8(e.nombre);
      if (e.tipo == TipoEntrada::Enlace) {
        if (base::Error b = archivos.Borrar(ruta)) return b;
        continue;
      }
      if (base::Error t = tomar(ruta, d, e.tipo == TipoEntrada::Directorio)) return t;
      if (e.tipo == TipoEntrada::Directorio) pendientes.push_back(ruta);
    }
  }
  return {};
}

base::Error apartar(Archivos& archivos, const std::filesystem::path& dir, const Descriptor& d,
                    SECURITY_ATTRIBUTES& sa) {
  // Someone else's directory is never adopted with what it holds: what its maker left there,
  // or holds open, goes with it to a name of its own, and a new one takes its place.
  std::filesystem::path apartado = dir;
  apartado += Ancho(base::Sprintf(".ajeno-%016x", AleatorioWindows().Bits()));
  const auto mover = [&] { return MoveFileExW(dir.c_str(), apartado.c_str(), 0) != FALSE; };
  if (!mover()) {
    DWORD codigo = GetLastError();
    // Its maker shut the administrators out: its rules are replaced, its owner kept, so that
    // should the move fail again it is still someone else's the next time.
    if (codigo == ERROR_ACCESS_DENIED) {
      if (base::Error e = tomar(dir, d, true, false)) return e;
      codigo = mover() ? ERROR_SUCCESS : GetLastError();
    }
    if (codigo != ERROR_SUCCESS) {
      return enTexto("MoveFileEx", base::Utf8DeRuta(dir) + " -> " + base::Utf8DeRuta(apartado), codigo);
    }
  }
  if (!CreateDirectoryW(dir.c_str(), &sa)) return enRuta("CreateDirectory", dir, GetLastError());
  // The old one goes as far as it can; what stays of it is nobody's business any more.
  if (!tomar(apartado, d, true) && !tomarContenido(archivos, apartado, d)) (void)BorrarArbol(archivos, apartado);
  return {};
}

// A call that a read-only attribute refuses is tried again without it (never on a link, whose
// attributes would be its target's).
template <class F>
bool sinSoloLectura(const std::filesystem::path& ruta, DWORD atributos, F llamada) {
  if (llamada()) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED || (atributos & FILE_ATTRIBUTE_READONLY) == 0 ||
      (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const DWORD original = GetLastError();
  if (SetFileAttributesW(ruta.c_str(), atributos & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) && llamada()) {
    return true;
  }
  SetLastError(original);
  return false;
}

}  // namespace

base::Resultado<TipoEntrada> ArchivosWindows::Tipo(const std::filesystem::path& ruta) { return tipoDe(ruta); }

base::Error ArchivosWindows::ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) {
  Descriptor d;
  if (base::Error e = deSddl(sddl, d)) return base::Errorf("%s: %w", base::Utf8DeRuta(dir), e);
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), d.sd.get(), FALSE};
  // A new directory has its owner and rules from the very first moment.
  if (CreateDirectoryW(dir.c_str(), &sa)) return {};
  const DWORD codigo = GetLastError();
  if (codigo != ERROR_ALREADY_EXISTS) return enRuta("CreateDirectory", dir, codigo);
  if (base::Error e = esperar(dir, true)) return e;
  const Privilegios privilegios;
  auto [antes, err] = examinar(dir, d);
  if (err) return err;
  if (antes.deOtro) return apartar(*this, dir, d, sa);
  if (antes.reglasPropias) return {};
  // The administrators' directory with rules that let others in: whatever they put there
  // becomes the administrators' too.
  if (base::Error e = tomar(dir, d, true)) return e;
  return tomarContenido(*this, dir, d);
}

base::Error ArchivosWindows::CrearDirectorio(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  const DWORD codigo = GetLastError();
  if (codigo != ERROR_ALREADY_EXISTS) return enRuta("CreateDirectory", dir, codigo);
  return esperar(dir, true);
}

base::Error ArchivosWindows::EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) {
  std::filesystem::path temporal = destino;
  temporal += L".tmp";
  // A leftover may be a planted file with its maker's rules, or a link: it goes, and the new
  // file is created afresh, under the directory's rules.
  auto [sobrante, errTipo] = tipoDe(temporal);
  if (errTipo) return errTipo;
  if (sobrante == TipoEntrada::Directorio) return noEsLoEsperado(temporal, false);
  if (sobrante != TipoEntrada::NoExiste) {
    if (base::Error e = Borrar(temporal); e && !base::Is(e, ErrNoExiste)) return e;
  }
  {
    const HandlePropio f =
        DeArchivo(CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return enRuta("CreateFile", temporal, GetLastError());
    if (base::Error e = escribirTodo(f.get(), datos, temporal)) return e;
    // The new contents are on the disk before they replace the old ones.
    if (!FlushFileBuffers(f.get())) return enRuta("FlushFileBuffers", temporal, GetLastError());
  }
  // A command reading the configuration while the service saves it: up to 2 s.
  return mover(temporal, destino, 40);
}

base::Resultado<std::string> ArchivosWindows::Leer(const std::filesystem::path& archivo) {
  if (base::Error e = esperar(archivo, false)) return {{}, e};
  const HandlePropio f =
      abrir(archivo, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!f) return {{}, enRuta("CreateFile", archivo, GetLastError())};
  if (base::Error e = comprobar(f.get(), archivo, false)) return {{}, e};
  std::string contenido;
  for (;;) {
    auto [trozo, err] = leerTrozo(f.get(), 65536, archivo);
    if (err) return {{}, err};
    if (trozo.empty()) return {std::move(contenido), {}};
    contenido += trozo;
  }
}

base::Resultado<std::vector<Entrada>> ArchivosWindows::Listar(const std::filesystem::path& dir) {
  if (base::Error e = esperar(dir, true)) return {{}, e};
  // Read through a handle that keeps the directory from being renamed or replaced meanwhile.
  const HandlePropio h = abrir(dir, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!h) return {{}, enRuta("CreateFile", dir, GetLastError())};
  if (base::Error e = comprobar(h.get(), dir, true)) return {{}, e};
  std::vector<ULONGLONG> bloque(8192);  // 64 KiB, aligned as the records need
  const auto bytes = static_cast<DWORD>(bloque.size() * sizeof(ULONGLONG));
  std::vector<Entrada> entradas;
  FILE_INFO_BY_HANDLE_CLASS clase = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(h.get(), clase, bloque.data(), bytes)) {
      const DWORD codigo = GetLastError();
      if (codigo == ERROR_NO_MORE_FILES) return {std::move(entradas), {}};
      return {{}, enRuta("GetFileInformationByHandleEx", dir, codigo)};
    }
    clase = FileIdBothDirectoryInfo;
    const auto* p = reinterpret_cast<const std::byte*>(bloque.data());  // NOLINT: records of varying length
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);  // NOLINT: as above
      const std::wstring_view nombre(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (nombre != L"." && nombre != L"..") entradas.push_back({Estrecho(nombre), deAtributos(info->FileAttributes)});
      if (info->NextEntryOffset == 0) break;
      p += info->NextEntryOffset;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
  }
}

base::Error ArchivosWindows::Borrar(const std::filesystem::path& ruta) {
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) return enRuta("GetFileAttributes", ruta, GetLastError());
  // RemoveDirectory takes a directory link away itself, never what it points to.
  if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!sinSoloLectura(ruta, atributos, [&ruta] { return RemoveDirectoryW(ruta.c_str()) != FALSE; })) {
      return enRuta("RemoveDirectory", ruta, GetLastError());
    }
    return {};
  }
  if (!sinSoloLectura(ruta, atributos, [&ruta] { return DeleteFileW(ruta.c_str()) != FALSE; })) {
    return enRuta("DeleteFile", ruta, GetLastError());
  }
  return {};
}

base::Error ArchivosWindows::Renombrar(const std::filesystem::path& desde, const std::filesystem::path& hacia) {
  return mover(desde, hacia);
}

base::Resultado<std::unique_ptr<ArchivoNuevo>> ArchivosWindows::Crear(const std::filesystem::path& archivo) {
  // What stands there may be a planted file with its maker's rules, a second name of someone's
  // file, or a link: it goes, and the new file is created afresh, under the directory's rules.
  auto [antes, errTipo] = tipoDe(archivo);
  if (errTipo) return {nullptr, errTipo};
  if (antes == TipoEntrada::Directorio) return {nullptr, noEsLoEsperado(archivo, false)};
  if (antes != TipoEntrada::NoExiste) {
    if (base::Error e = Borrar(archivo); e && !base::Is(e, ErrNoExiste)) return {nullptr, e};
  }
  HandlePropio f = DeArchivo(CreateFileW(archivo.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return {nullptr, enRuta("CreateFile", archivo, GetLastError())};
  return {std::make_unique<ArchivoNuevoWindows>(std::move(f), archivo), {}};
}

base::Resultado<std::unique_ptr<ArchivoRetenido>> ArchivosWindows::Retener(const std::filesystem::path& archivo) {
  if (base::Error e = esperar(archivo, false)) return {nullptr, e};
  HandlePropio f = abrir(archivo, GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!f) return {nullptr, enRuta("CreateFile", archivo, GetLastError())};
  if (base::Error e = comprobar(f.get(), archivo, false)) return {nullptr, e};
  return {std::make_unique<ArchivoRetenidoWindows>(std::move(f), archivo), {}};
}

base::Resultado<std::unique_ptr<ArchivoNuevo>> ArchivosWindows::Anexar(const std::filesystem::path& archivo) {
  auto [antes, errTipo] = tipoDe(archivo);
  if (errTipo) return {nullptr, errTipo};
  if (antes == TipoEntrada::Enlace) return {nullptr, esEnlace(archivo)};
  if (antes == TipoEntrada::Directorio) return {nullptr, noEsLoEsperado(archivo, false)};
  // Append-only access: every write lands at the end, whoever else writes there.
  HandlePropio f =
      DeArchivo(CreateFileW(archivo.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f) return {nullptr, enRuta("CreateFile", archivo, GetLastError())};
  if (base::Error e = comprobar(f.get(), archivo, false)) return {nullptr, e};
  return {std::make_unique<ArchivoNuevoWindows>(std::move(f), archivo), {}};
}

base::Resultado<std::uint64_t> ArchivosWindows::Tamano(const std::filesystem::path& archivo) {
  if (base::Error e = esperar(archivo, false)) return {0, e};
  WIN32_FILE_ATTRIBUTE_DATA datos{};
  if (!GetFileAttributesExW(archivo.c_str(), GetFileExInfoStandard, &datos)) {
    return {0, enRuta("GetFileAttributesEx", archivo, GetLastError())};
  }
  return {(static_cast<std::uint64_t>(datos.nFileSizeHigh) << 32) | datos.nFileSizeLow, {}};
}

base::Resultado<std::filesystem::path> ArchivosWindows::RutaFinal(const std::filesystem::path& ruta) {
  // No access asked: this only names the object (a link itself, not its target).
  const HandlePropio h = abrir(ruta, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!h) return {{}, enRuta("CreateFile", ruta, GetLastError())};
  return RutaFinalDe(h.get(), base::Utf8DeRuta(ruta));
}

}  // namespace plataforma::windows
