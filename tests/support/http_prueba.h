#pragma once

#include <memory>

#include "plataforma/posix/http_curl.h"

namespace pruebas {

// The product's host HTTP client: tests talk real HTTP over loopback.
inline std::shared_ptr<plataforma::ClienteHttp> NuevoHttp() {
  return std::make_shared<plataforma::posix::ClienteHttpCurl>();
}

}  // namespace pruebas
