/*
 * Opens connected UDP sockets and exchanges datagrams over them. Conectar resolves the host to one
 * address, creates a socket of that address's family, wraps it in a ConexionPosix and then
 * connects it. The connection keeps one absolute deadline, which FijarPlazo sets and Recibir
 * obeys; Enviar does not consult it. Errors from the connection name the destination text it was
 * built with.
 */
#include "plataforma/posix/udp_posix.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/con_limite.h"
#include "base/formato.h"

namespace plataforma::posix {
namespace {

std::string textoErrno(int codigo) { return std::generic_category().message(codigo); }

struct Direccion {
  sockaddr_storage addr{};
  socklen_t largo = 0;
  int familia = 0;
};

// Copies the first entry out of the list, so the result stays valid after the caller's
// freeaddrinfo; later entries are not tried.
base::Resultado<Direccion> primera(const addrinfo* lista) {
  if (lista == nullptr) return {{}, base::NewError("sin direcciones")};
  Direccion d;
  std::memcpy(&d.addr, lista->ai_addr, lista->ai_addrlen);
  d.largo = lista->ai_addrlen;
  d.familia = lista->ai_family;
  return {d, {}};
}

// getaddrinfo within a time limit. The lookup runs on its own thread, which owns its
// inputs and outputs and may finish after the caller has given up.
base::Resultado<Direccion> resolver(const std::string& host, std::uint16_t puerto, std::chrono::milliseconds limite) {
  // A literal IP address is parsed here without any name lookup, so it needs neither the helper
  // thread nor the time limit; a host name fails this call and goes on below.
  addrinfo pista{};
  pista.ai_socktype = SOCK_DGRAM;
  pista.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::string servicio = std::to_string(puerto);
  addrinfo* lista = nullptr;
  if (getaddrinfo(host.c_str(), servicio.c_str(), &pista, &lista) == 0) {
    auto r = primera(lista);
    freeaddrinfo(lista);
    return r;
  }

  auto r = base::EsperarConLimite(
      [host, servicio] {
        addrinfo p{};
        p.ai_socktype = SOCK_DGRAM;
        p.ai_flags = AI_NUMERICSERV;
        addrinfo* l = nullptr;
        base::Resultado<Direccion> encontrada;
        if (const int e = getaddrinfo(host.c_str(), servicio.c_str(), &p, &l); e != 0) {
          encontrada.error = base::Errorf("resolver %s: %s", host, gai_strerror(e));
        } else {
          encontrada = primera(l);
          freeaddrinfo(l);
        }
        return encontrada;
      },
      limite);
  // An empty r means the wait ran out; a lookup that failed in time comes back inside it with its
  // own error.
  if (!r) return {{}, base::Errorf("resolver %s: tiempo agotado", host)};
  return *r;
}

class ConexionPosix final : public ConexionUdp {
 public:
  ConexionPosix(int fd, std::string destino) : fd_(fd), destino_(std::move(destino)) {}
  ConexionPosix(const ConexionPosix&) = delete;
  ConexionPosix& operator=(const ConexionPosix&) = delete;
  ~ConexionPosix() override { ::close(fd_); }

  base::Error FijarPlazo(std::chrono::milliseconds desdeAhora) override {
    // Turns the span into a point on the monotonic clock: changes to the wall clock do not move
    // it, and successive receives share the same deadline until it is set again.
    plazo_ = std::chrono::steady_clock::now() + desdeAhora;
    return {};
  }

  base::Error Enviar(std::string_view datos) override {
    if (::send(fd_, datos.data(), datos.size(), MSG_NOSIGNAL) < 0) {
      return base::Errorf("udp %s: enviar: %s", destino_, textoErrno(errno));
    }
    return {};
  }

  base::Resultado<std::string> Recibir(std::size_t maxBytes) override {
    while (true) {
      const auto ahora = std::chrono::steady_clock::now();
      if (ahora >= plazo_) return {{}, base::Errorf("udp %s: recibir: tiempo agotado", destino_)};
      // Rounded up: with 0.4 ms left, truncation would give poll a timeout of 0 and the loop would
      // spin until the deadline.
      const auto resta = std::chrono::ceil<std::chrono::milliseconds>(plazo_ - ahora).count();
      pollfd p{fd_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(resta));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {{}, base::Errorf("udp %s: recibir: %s", destino_, textoErrno(errno))};
      if (n == 0) continue;  // the loop sees the deadline
      std::string datos(maxBytes, '\0');
      // A datagram longer than maxBytes is cut to fit and its tail is lost; an empty datagram
      // gives an empty string and no error.
      const ssize_t leidos = ::recv(fd_, datos.data(), datos.size(), 0);
      if (leidos < 0 && errno == EINTR) continue;
      if (leidos < 0) return {{}, base::Errorf("udp %s: recibir: %s", destino_, textoErrno(errno))};
      datos.resize(static_cast<std::size_t>(leidos));
      return {std::move(datos), {}};
    }
  }

 private:
  int fd_;
  std::string destino_;
  std::chrono::steady_clock::time_point plazo_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace

base::Resultado<std::unique_ptr<ConexionUdp>> UdpPosix::Conectar(std::string_view host, std::uint16_t puerto,
                                                                 std::chrono::milliseconds limite) {
  const std::string destino = TextoDestinoUdp(host, puerto);
  auto [dir, err] = resolver(std::string(host), puerto, limite);
  if (err) return {nullptr, base::Errorf("udp %s: %w", destino, err)};
  const int fd = ::socket(dir.familia, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {nullptr, base::Errorf("udp %s: socket: %s", destino, textoErrno(errno))};
  // From here on the object owns fd, so the error return below closes it.
  auto conexion = std::make_unique<ConexionPosix>(fd, destino);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&dir.addr), dir.largo) != 0) {
    return {nullptr, base::Errorf("udp %s: conectar: %s", destino, textoErrno(errno))};
  }
  return {std::move(conexion), {}};
}

}  // namespace plataforma::posix
