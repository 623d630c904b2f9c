// What the tests need of the protocol peers that CTest started (tests/pares): each peer keeps
// its files in a directory of its own, named after it, under CORVIALTEX_PARES. A Windows test
// reads them through the path Wine gives the Linux side (Z:).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/formato.h"
#include "base/ruta.h"
#include "contratos/par_http.h"

namespace pruebas {

inline std::filesystem::path DirPar(std::string_view nombre) {
  return base::RutaDeUtf8(CORVIALTEX_PARES) / base::RutaDeUtf8(nombre);
}

// The port the peer listens on; 0 when it was not started.
inline std::uint16_t PuertoPar(std::string_view nombre) {
  std::ifstream f(DirPar(nombre) / "puerto");
  int p = 0;
  f >> p;
  return static_cast<std::uint16_t>(p);
}

// The HTTP peer's plain and TLS ports.
inline contratos::PuertosHttp PuertosParHttpDeCTest() {
  contratos::PuertosHttp p;
  std::ifstream f(DirPar("http") / "puertos");
  f >> p.http >> p.https;
  return p;
}

// The development server, without its "/api".
inline std::string BaseServidorDev() { return "http://127.0.0.1:" + std::to_string(PuertoPar("servidor_dev")); }

// A fresh name per run, so that runs never see each other's agents or files on a shared peer.
inline std::string Unico(std::string_view prefijo) {
  return base::Sprintf("%s%d", prefijo, std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
}

}  // namespace pruebas
