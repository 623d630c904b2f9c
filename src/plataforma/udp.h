// A connected UDP socket with a deadline for every operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plataforma {

class ConexionUdp {
 public:
  virtual ~ConexionUdp() = default;
  virtual base::Error FijarPlazo(std::chrono::milliseconds desdeAhora) = 0;
  virtual base::Error Enviar(std::string_view datos) = 0;
  // Receives one datagram of at most maxBytes; an error when the deadline passes first.
  virtual base::Resultado<std::string> Recibir(std::size_t maxBytes) = 0;
};

// "host:port", or "[host]:port" for an IPv6 address: how errors name a UDP peer.
std::string TextoDestinoUdp(std::string_view host, std::uint16_t puerto);

class Udp {
 public:
  virtual ~Udp() = default;
  // Opens a socket bound to that one peer (an IP address or a host name, resolved here within
  // limite), so that only its datagrams are read.
  virtual base::Resultado<std::unique_ptr<ConexionUdp>> Conectar(std::string_view host, std::uint16_t puerto,
                                                                 std::chrono::milliseconds limite) = 0;
};

}  // namespace plataforma
