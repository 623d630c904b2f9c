// What the peer tests share: the ports of the peers that CTest started, and silent peers
// that take requests and never answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pares {

// The port a peer listens on, as its start wrote it; 0 when the peers were not started.
inline std::uint16_t Puerto(const std::string& nombre) {
  std::ifstream f(std::string(CORVIALTEX_PARES) + "/" + nombre + "/puerto");
  int p = 0;
  f >> p;
  return static_cast<std::uint16_t>(p);
}

// A socket bound to ip and a free port; kind is SOCK_DGRAM or SOCK_STREAM.
inline int Enlazar(const char* ip, int tipo, std::uint16_t& puerto) {
  const int fd = ::socket(AF_INET, tipo, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  socklen_t largo = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &largo);
  puerto = ntohs(a.sin_port);
  return fd;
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
    for (const int c : conexiones_) ::close(c);
    ::close(udp_);
    ::close(tcp_);
  }

  std::uint16_t puertoUdp = 0;
  std::uint16_t puertoTcp = 0;
  std::atomic<int> datagramas = 0;
  std::atomic<int> aceptadas = 0;

 private:
  void Atender() {
    while (!fin_) {
      pollfd p[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if ((p[0].revents & POLLIN) != 0) {
        char b[4096];
        if (::recv(udp_, b, sizeof b, 0) >= 0) ++datagramas;
      }
      if ((p[1].revents & POLLIN) != 0) {
        if (const int c = ::accept(tcp_, nullptr, nullptr); c >= 0) {
          conexiones_.push_back(c);
          ++aceptadas;
        }
      }
    }
  }

  int udp_ = -1;
  int tcp_ = -1;
  std::atomic<bool> fin_ = false;
  std::vector<int> conexiones_;
  std::thread hilo_;
};

}  // namespace pares
