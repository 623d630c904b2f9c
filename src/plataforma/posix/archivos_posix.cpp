#include "plataforma/posix/archivos_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/formato.h"
#include "base/ruta.h"

namespace plataforma::posix {
namespace {

base::Error ErrorErrno(std::string_view llamada, const std::filesystem::path& ruta) {
  return base::Errorf("%s %s: %s", llamada, base::Utf8DeRuta(ruta), std::system_category().message(errno));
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
  int Soltar() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

base::Error ArchivosPosix::ProtegerDirectorio(const std::filesystem::path& dir, std::string_view /*sddl*/) {
  if (::chmod(dir.c_str(), S_IRWXU) != 0) return ErrorErrno("chmod", dir);
  return {};
}

base::Error ArchivosPosix::EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) {
  std::filesystem::path temporal = destino;
  temporal += ".tmp";
  Descriptor fd(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.get() < 0) return ErrorErrno("open", temporal);
  while (!datos.empty()) {
    const ssize_t n = ::write(fd.get(), datos.data(), datos.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ErrorErrno("write", temporal);
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return ErrorErrno("fsync", temporal);
  if (::close(fd.Soltar()) != 0) return ErrorErrno("close", temporal);
  if (::rename(temporal.c_str(), destino.c_str()) != 0) return ErrorErrno("rename", temporal);
  // The rename itself reaches the disk with the directory.
  const std::filesystem::path padre = destino.has_parent_path() ? destino.parent_path() : ".";
  const Descriptor dir(::open(padre.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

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

}  // namespace plataforma::posix
