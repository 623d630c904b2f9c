/*
 * Formats a peer for messages, bracketing a host that holds a colon: ::1 with port 53 gives
 * [::1]:53.
 */
#include "plataforma/udp.h"

#include "base/formato.h"

namespace plataforma {

std::string TextoDestinoUdp(std::string_view host, std::uint16_t puerto) {
  return host.find(':') == std::string_view::npos ? base::Sprintf("%s:%d", host, puerto)
                                                  : base::Sprintf("[%s]:%d", host, puerto);
}

}  // namespace plataforma
