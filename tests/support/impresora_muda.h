// Printers that never answer, and free ports where nothing listens, for the tests of the
// printer protocols in both builds (POSIX sockets on the host, Winsock under Wine).
#pragma once

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pruebas {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kSinSocket = INVALID_SOCKET;
inline void CerrarSocket(Socket s) { closesocket(s); }
inline int Sondear(pollfd* p, unsigned n, int ms) { return WSAPoll(p, n, ms); }
#else
using Socket = int;
inline constexpr Socket kSinSocket = -1;
inline void CerrarSocket(Socket s) { ::close(s); }
inline int Sondear(pollfd* p, unsigned n, int ms) { return ::poll(p, n, ms); }
#endif

// A socket bound to ip (a numeric IPv4 or IPv6 address) and a free port; tipo is SOCK_DGRAM or
// SOCK_STREAM.
inline Socket Enlazar(const char* ip, int tipo, std::uint16_t& puerto) {
#ifdef _WIN32
  static const bool winsock = [] {
    WSADATA datos{};
    return WSAStartup(MAKEWORD(2, 2), &datos) == 0;
  }();
  if (!winsock) throw std::runtime_error("WSAStartup");
#endif
  addrinfo pista{};
  pista.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  pista.ai_socktype = tipo;
  addrinfo* dir = nullptr;
  if (getaddrinfo(ip, "0", &pista, &dir) != 0) throw std::runtime_error(std::string("getaddrinfo ") + ip);
  const Socket s = ::socket(dir->ai_family, tipo, 0);
  const bool enlazado = s != kSinSocket && ::bind(s, dir->ai_addr, static_cast<socklen_t>(dir->ai_addrlen)) == 0;
  freeaddrinfo(dir);
  if (!enlazado) {
    if (s != kSinSocket) CerrarSocket(s);
    throw std::runtime_error(std::string("bind ") + ip);
  }
  sockaddr_storage a{};
  socklen_t largo = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo);
  puerto = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port
                                         : reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  return s;
}

// A port of ip where nothing listens: bound once and let go.
inline std::uint16_t PuertoLibre(const char* ip, int tipo) {
  std::uint16_t puerto = 0;
  CerrarSocket(Enlazar(ip, tipo, puerto));
  return puerto;
}

// A printer that never answers: a UDP socket that reads every datagram and stays silent,
// and a TCP listener that accepts every connection and never replies.
class ImpresoraMuda {
 public:
  explicit ImpresoraMuda(const char* ip) {
    udp_ = Enlazar(ip, SOCK_DGRAM, puertoUdp);
    tcp_ = Enlazar(ip, SOCK_STREAM, puertoTcp);
    ::listen(tcp_, 16);
    hilo_ = std::thread([this] { Atender(); });
  }
  ImpresoraMuda(const ImpresoraMuda&) = delete;
  ImpresoraMuda& operator=(const ImpresoraMuda&) = delete;
  ~ImpresoraMuda() {
    fin_ = true;
    hilo_.join();
    for (const Socket c : conexiones_) CerrarSocket(c);
    CerrarSocket(udp_);
    CerrarSocket(tcp_);
  }

  std::uint16_t puertoUdp = 0;
  std::uint16_t puertoTcp = 0;
  std::atomic<int> datagramas = 0;
  std::atomic<int> aceptadas = 0;

 private:
  void Atender() {
    while (!fin_) {
      pollfd p[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
      if (Sondear(p, 2, 50) <= 0) continue;
      if ((p[0].revents & POLLIN) != 0) {
        char b[4096];
        if (::recv(udp_, b, sizeof b, 0) >= 0) ++datagramas;
      }
      if ((p[1].revents & POLLIN) != 0) {
        if (const Socket c = ::accept(tcp_, nullptr, nullptr); c != kSinSocket) {
          conexiones_.push_back(c);
          ++aceptadas;
        }
      }
    }
  }

  Socket udp_ = kSinSocket;
  Socket tcp_ = kSinSocket;
  std::atomic<bool> fin_ = false;
  std::vector<Socket> conexiones_;
  std::thread hilo_;
};

}  // namespace pruebas
