/*
 * Implements files, directories and the process environment on POSIX calls, with errorErrno and
 * errorCodigo turning a failed call into an error that names the call and the path. Reading goes
 * through abrirLectura and listing through abrirDirectorio; both hand over a bare descriptor that
 * the caller must own at once, in a Descriptor, a file object or a DIR stream. Where a type or
 * owner matters after opening, it is checked on the open descriptor, so the check and the later
 * use concern the same file. New content goes straight to its name (Crear, Anexar) or through a
 * temporary file and a rename (EscribirAtomico).
 */
#include "plataforma/posix/archivos_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/formato.h"
#include "base/ruta.h"

namespace plataforma::posix {
namespace {

// The code is a parameter so that a caller can save errno before another call changes it, or
// report a code of its own choice such as EISDIR. ENOENT also wraps ErrNoExiste, which lets
// callers recognise absence without reading the text.
base::Error errorCodigo(std::string_view llamada, const std::filesystem::path& ruta, int codigo) {
  base::Error e = base::Errorf("%s %s: %s", llamada, base::Utf8DeRuta(ruta), std::system_category().message(codigo));
  if (codigo == ENOENT) return base::Wrap(e.Mensaje(), {e, ErrNoExiste});
  return e;
}

// Call it straight after the failing call: anything in between may overwrite errno.
base::Error errorErrno(std::string_view llamada, const std::filesystem::path& ruta) {
  return errorCodigo(llamada, ruta, errno);
}

base::Error esEnlace(const std::filesystem::path& ruta) {
  return base::Errorf("%s: %w", base::Utf8DeRuta(ruta), ErrEnlace);
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership: the destructor then finds -1 and closes nothing, so the descriptor
  // returned is the caller's to close.
  int Soltar() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// write may take only part of the data: given 10 bytes and a return of 4, the loop goes on with
// the remaining 6. EINTR means nothing was written, so the same bytes are tried again.
base::Error escribirTodo(int fd, std::string_view datos, const std::filesystem::path& ruta) {
  while (!datos.empty()) {
    const ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errorErrno("write", ruta);
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Opens a file for reading, never through a link in its last component and never a directory.
base::Resultado<int> abrirLectura(const std::filesystem::path& archivo) {
  Descriptor fd(::open(archivo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // With O_NOFOLLOW, a link in the last component makes open fail with ELOOP.
    if (errno == ELOOP) return {-1, esEnlace(archivo)};
    return {-1, errorErrno("open", archivo)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {-1, errorErrno("fstat", archivo)};
  // Opening a directory with O_RDONLY succeeds, so it has to be refused here, with the code that
  // read would give.
  if (S_ISDIR(st.st_mode)) return {-1, errorCodigo("read", archivo, EISDIR)};
  return {fd.Soltar(), {}};
}

// Up to max bytes; empty at the end of the file.
base::Resultado<std::string> leerTrozo(int fd, std::size_t max, const std::filesystem::path& archivo) {
  // The buffer starts at max bytes and shrinks to what read delivered: asking for 65536 and
  // getting 100 returns 100 bytes. Since empty stands for the end of the file, max must not be 0.
  std::string trozo(max, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, trozo.data(), trozo.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, errorErrno("read", archivo)};
    trozo.resize(static_cast<std::size_t>(n));
    return {std::move(trozo), {}};
  }
}

// Owns the descriptor it is given. If Cerrar is not called, the destructor still closes it, but
// without fsync and with no error reported.
class ArchivoNuevoPosix final : public ArchivoNuevo {
 public:
  ArchivoNuevoPosix(int fd, std::filesystem::path ruta) : fd_(fd), ruta_(std::move(ruta)) {}
  base::Error Escribir(std::string_view datos) override { return escribirTodo(fd_.get(), datos, ruta_); }
  base::Error Cerrar() override {
    // A second call after a successful close does nothing and succeeds.
    if (fd_.get() < 0) return {};
    if (::fsync(fd_.get()) != 0) return errorErrno("fsync", ruta_);
    // Soltar runs before close, so the destructor cannot close the same number again even if close
    // fails; by then it could belong to another file.
    if (::close(fd_.Soltar()) != 0) return errorErrno("close", ruta_);
    return {};
  }

 private:
  Descriptor fd_;
  std::filesystem::path ruta_;
};

// Leer advances the descriptor's own offset, so successive calls return successive pieces of the
// file.
class ArchivoRetenidoPosix final : public ArchivoRetenido {
 public:
  ArchivoRetenidoPosix(int fd, std::filesystem::path ruta) : fd_(fd), ruta_(std::move(ruta)) {}
  base::Resultado<std::string> Leer(std::size_t max) override { return leerTrozo(fd_.get(), max, ruta_); }
  base::Resultado<std::filesystem::path> RutaFinal() override {
    std::error_code ec;
    // The kernel's link for the descriptor gives the open file's present path, so a rename made
    // after opening shows here; ruta_ is just for error texts.
    std::filesystem::path ruta = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_.get()), ec);
    if (ec) return {{}, base::Errorf("%s: %s", base::Utf8DeRuta(ruta_), ec.message())};
    return {std::move(ruta), {}};
  }

 private:
  Descriptor fd_;
  std::filesystem::path ruta_;
};

// Opens a directory itself, never through a link in its last component.
base::Resultado<int> abrirDirectorio(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return {fd, {}};
  // Saved because the lstat below may change errno before the error is built.
  const int codigo = errno;
  struct stat st {};
  // Together with O_DIRECTORY, a link may be reported as ENOTDIR instead of ELOOP, the same code a
  // plain file gives; lstat tells the two apart.
  if ((codigo == ELOOP || codigo == ENOTDIR) && ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return {-1, esEnlace(dir)};
  }
  return {-1, errorCodigo("open", dir, codigo)};
}

// Whatever is neither a link nor a directory counts as Archivo, including sockets, pipes and
// devices.
TipoEntrada deModo(mode_t modo) {
  if (S_ISLNK(modo)) return TipoEntrada::Enlace;
  if (S_ISDIR(modo)) return TipoEntrada::Directorio;
  return TipoEntrada::Archivo;
}

}  // namespace

// A missing path is an answer here, not a failure: NoExiste with an empty error. Other failures
// carry NoExiste too, so the error must be looked at first.
base::Resultado<TipoEntrada> ArchivosPosix::Tipo(const std::filesystem::path& ruta) {
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) {
    if (errno == ENOENT) return {TipoEntrada::NoExiste, {}};
    return {TipoEntrada::NoExiste, errorErrno("lstat", ruta)};
  }
  return {deModo(st.st_mode), {}};
}

base::Error ArchivosPosix::ProtegerDirectorio(const std::filesystem::path& dir, std::string_view /*sddl*/) {
  // An existing entry is accepted at this point; abrirDirectorio then refuses it if it is a link
  // or not a directory.
  if (::mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) return errorErrno("mkdir", dir);
  auto [abierto, err] = abrirDirectorio(dir);
  if (err) return err;
  // From here the owner and mode are read and changed through this one descriptor, so replacing
  // the path meanwhile cannot turn them towards another directory.
  const Descriptor fd(abierto);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errorErrno("fstat", dir);
  if (st.st_uid != ::geteuid()) {
    // Someone else made it first: only root may take it over.
    if (::geteuid() != 0) {
      return base::Errorf("%s: pertenece a otro usuario (uid %d)", base::Utf8DeRuta(dir), st.st_uid);
    }
    // A group of -1 leaves the group as it was.
    if (::fchown(fd.get(), 0, static_cast<gid_t>(-1)) != 0) return errorErrno("fchown", dir);
  }
  // Needed even after a fresh mkdir, whose mode is reduced by the umask, and for an existing
  // directory, whose mode mkdir does not touch.
  if (::fchmod(fd.get(), S_IRWXU) != 0) return errorErrno("fchmod", dir);
  return {};
}

// An existing directory counts as success and keeps its owner and mode, unlike in
// ProtegerDirectorio. A link is refused even when it leads to a directory.
base::Error ArchivosPosix::CrearDirectorio(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), S_IRWXU) == 0) return {};
  if (errno != EEXIST) return errorErrno("mkdir", dir);
  auto [tipo, err] = Tipo(dir);
  if (err) return err;
  if (tipo == TipoEntrada::Enlace) return esEnlace(dir);
  if (tipo != TipoEntrada::Directorio) return errorCodigo("mkdir", dir, EEXIST);
  return {};
}

// Readers of destino see either the old content or the whole new one, because the bytes go to a
// sibling file (datos.json is written as datos.json.tmp) and rename swaps it in as one step. The
// sibling keeps both names on one file system, which rename requires. A failure on the way may
// leave the temporary behind; the next call removes it.
base::Error ArchivosPosix::EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) {
  std::filesystem::path temporal = destino;
  temporal += ".tmp";
  // A leftover may be anyone's file or a link: it goes, and the new file is made fresh.
  if (::unlink(temporal.c_str()) != 0 && errno != ENOENT) return errorErrno("unlink", temporal);
  // O_EXCL makes open fail if something has taken the name since the unlink.
  Descriptor fd(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.get() < 0) return errorErrno("open", temporal);
  if (base::Error e = escribirTodo(fd.get(), datos, temporal)) return e;
  // The data must reach the disk before the rename: otherwise a crash could leave destino naming
  // an incomplete file.
  if (::fsync(fd.get()) != 0) return errorErrno("fsync", temporal);
  if (::close(fd.Soltar()) != 0) return errorErrno("close", temporal);
  if (::rename(temporal.c_str(), destino.c_str()) != 0) return errorErrno("rename", temporal);
  // The rename itself reaches the disk with the directory.
  const std::filesystem::path padre = destino.has_parent_path() ? destino.parent_path() : ".";
  // The new file is already in place, so a failure to open or sync the directory is not reported
  // as a failed write.
  const Descriptor dir(::open(padre.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

// Reads until an empty piece comes instead of relying on the reported size, so a file that grows
// meanwhile, or one whose size shows as 0 as in /proc, is still read to its end.
base::Resultado<std::string> ArchivosPosix::Leer(const std::filesystem::path& archivo) {
  auto [abierto, err] = abrirLectura(archivo);
  if (err) return {{}, err};
  const Descriptor fd(abierto);
  std::string contenido;
  for (;;) {
    auto [trozo, errLeer] = leerTrozo(fd.get(), 65536, archivo);
    if (errLeer) return {{}, errLeer};
    if (trozo.empty()) return {std::move(contenido), {}};
    contenido += trozo;
  }
}

base::Resultado<std::vector<Entrada>> ArchivosPosix::Listar(const std::filesystem::path& dir) {
  auto [abierto, err] = abrirDirectorio(dir);
  if (err) return {{}, err};
  // On success the stream takes over the descriptor and closedir closes it; after a failure it is
  // still ours to close.
  DIR* d = ::fdopendir(abierto);
  if (d == nullptr) {
    // Built before close, which could change errno.
    const base::Error e = errorErrno("fdopendir", dir);
    ::close(abierto);
    return {{}, e};
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dueno(d, ::closedir);
  std::vector<Entrada> entradas;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d);  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
    if (e == nullptr) {
      if (errno != 0) return {{}, errorErrno("readdir", dir)};
      return {std::move(entradas), {}};
    }
    const std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    TipoEntrada tipo = TipoEntrada::Archivo;
    if (e->d_type == DT_DIR) {
      tipo = TipoEntrada::Directorio;
    } else if (e->d_type == DT_LNK) {
      tipo = TipoEntrada::Enlace;
    } else if (e->d_type == DT_UNKNOWN) {
      // Some file systems do not fill in d_type. The entry is then looked up relative to the open
      // directory, without following a link.
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return {{}, errorErrno("fstatat", dir / e->d_name)};
      }
      tipo = deModo(st.st_mode);
    }
    entradas.push_back({std::string(nombre), tipo});
  }
}

// A link is removed itself, not its target, and a directory must be empty for rmdir to succeed. A
// missing path is an error that wraps ErrNoExiste.
base::Error ArchivosPosix::Borrar(const std::filesystem::path& ruta) {
  auto [tipo, err] = Tipo(ruta);
  if (err) return err;
  if (tipo == TipoEntrada::NoExiste) return errorCodigo("unlink", ruta, ENOENT);
  if (tipo == TipoEntrada::Directorio) {
    if (::rmdir(ruta.c_str()) != 0) return errorErrno("rmdir", ruta);
    return {};
  }
  if (::unlink(ruta.c_str()) != 0) return errorErrno("unlink", ruta);
  return {};
}

// An existing file at hacia is replaced. Both paths must be on the same file system, or rename
// fails.
base::Error ArchivosPosix::Renombrar(const std::filesystem::path& desde, const std::filesystem::path& hacia) {
  if (::rename(desde.c_str(), hacia.c_str()) != 0) return errorErrno("rename", desde);
  return {};
}

// An earlier file of this name is unlinked, not emptied, so a process that has it open keeps the
// old content and the new file does not inherit its owner or mode.
base::Resultado<std::unique_ptr<ArchivoNuevo>> ArchivosPosix::Crear(const std::filesystem::path& archivo) {
  if (::unlink(archivo.c_str()) != 0 && errno != ENOENT) return {nullptr, errorErrno("unlink", archivo)};
  const int fd = ::open(archivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return {nullptr, errorErrno("open", archivo)};
  return {std::make_unique<ArchivoNuevoPosix>(fd, archivo), {}};
}

base::Resultado<std::unique_ptr<ArchivoRetenido>> ArchivosPosix::Retener(const std::filesystem::path& archivo) {
  auto [fd, err] = abrirLectura(archivo);
  if (err) return {nullptr, err};
  return {std::make_unique<ArchivoRetenidoPosix>(fd, archivo), {}};
}

// O_APPEND puts each write at the current end of the file. The mode applies just when the file is
// created; an existing one keeps its own.
base::Resultado<std::unique_ptr<ArchivoNuevo>> ArchivosPosix::Anexar(const std::filesystem::path& archivo) {
  Descriptor fd(::open(archivo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.get() < 0) {
    if (errno == ELOOP) return {nullptr, esEnlace(archivo)};
    return {nullptr, errorErrno("open", archivo)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {nullptr, errorErrno("fstat", archivo)};
  if (!S_ISREG(st.st_mode)) return {nullptr, errorCodigo("open", archivo, EISDIR)};
  return {std::make_unique<ArchivoNuevoPosix>(fd.Soltar(), archivo), {}};
}

// Measured on an opened file, so links and directories are refused as in Leer and read permission
// is needed.
base::Resultado<std::uint64_t> ArchivosPosix::Tamano(const std::filesystem::path& archivo) {
  auto [fd, err] = abrirLectura(archivo);
  if (err) return {0, err};
  const Descriptor abierto(fd);
  struct stat st {};
  if (::fstat(abierto.get(), &st) != 0) return {0, errorErrno("fstat", archivo)};
  return {static_cast<std::uint64_t>(st.st_size), {}};
}

// An unset variable and an empty one both give an empty string. The name is copied because getenv
// needs a terminating NUL, which a string_view does not promise.
std::string EntornoPosix::Variable(std::string_view nombre) {
  const char* v = std::getenv(std::string(nombre).c_str());  // NOLINT(concurrency-mt-unsafe): read only
  return v == nullptr ? std::string() : std::string(v);
}

base::Resultado<std::filesystem::path> EntornoPosix::RutaEjecutable() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {{}, base::Errorf("ruta del ejecutable: %s", ec.message())};
  return {std::move(p), {}};
}

base::Resultado<std::unique_ptr<ArchivoRetenido>> EntornoPosix::EjecutableRetenido() {
  const std::filesystem::path imagen = "/proc/self/exe";
  // No O_NOFOLLOW here: /proc/self/exe is itself a link and would be refused.
  const int fd = ::open(imagen.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {nullptr, errorErrno("open", imagen)};
  return {std::make_unique<ArchivoRetenidoPosix>(fd, imagen), {}};
}

base::Resultado<std::filesystem::path> EntornoPosix::DirSistema() {
  return {{}, base::NewError("directorio del sistema: solo en Windows")};
}

// If /a/b is a link to /c, then /a/b/f gives /c/f, even when f is itself a link.
base::Resultado<std::filesystem::path> ArchivosPosix::RutaFinal(const std::filesystem::path& ruta) {
  // The directories on the way resolved; a link in the last component is named itself.
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::canonical(ruta.parent_path(), ec);
  if (ec) return {{}, base::Errorf("%s: %s", base::Utf8DeRuta(ruta), ec.message())};
  // symlink_status looks at the link itself, so one whose target is gone still counts as existing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(ruta, ec))) {
    return {{}, base::Errorf("%s: %w", base::Utf8DeRuta(ruta), ErrNoExiste)};
  }
  return {dir / ruta.filename(), {}};
}

}  // namespace plataforma::posix
