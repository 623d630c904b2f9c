#pragma once

#include "plataforma/udp.h"

namespace plataforma::windows {

// UDP over Winsock. Host names are resolved on a helper thread, so that a slow resolver
// cannot hold the caller past its limit.
class UdpWindows final : public Udp {
 public:
  UdpWindows();
  base::Resultado<std::unique_ptr<ConexionUdp>> Conectar(std::string_view host, std::uint16_t puerto,
                                                         std::chrono::milliseconds limite) override;

 private:
  base::Error inicio_;  // WSAStartup's outcome
};

}  // namespace plataforma::windows
