#pragma once

#include "plataforma/udp.h"

namespace plataforma::posix {

// UDP over POSIX sockets. Host names are resolved on a helper thread, so that a slow
// resolver cannot hold the caller past its limit.
class UdpPosix final : public Udp {
 public:
  base::Resultado<std::unique_ptr<ConexionUdp>> Conectar(std::string_view host, std::uint16_t puerto,
                                                         std::chrono::milliseconds limite) override;
};

}  // namespace plataforma::posix
