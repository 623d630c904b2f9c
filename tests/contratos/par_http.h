// Where the HTTP peer (tests/pares/http_peer.py) listens. Each test binary defines
// PuertosParHttp once: it starts the peer, or reads the ports that CTest's peer left.
#pragma once

#include <cstdint>

namespace contratos {

struct PuertosHttp {
  std::uint16_t http = 0;
  std::uint16_t https = 0;
};

PuertosHttp PuertosParHttp();

}  // namespace contratos
