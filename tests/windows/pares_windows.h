// What the Windows tests need of the peers that CTest started on the Linux side of loopback:
// the files where they leave their ports, read through the paths Wine gives them (Z:).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/formato.h"
#include "base/ruta.h"

namespace pares_windows {

inline std::string Leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The port written in that file; 0 when the peer did not start.
inline std::uint16_t PuertoEn(const std::filesystem::path& archivo) {
  std::ifstream f(archivo);
  int p = 0;
  f >> p;
  return static_cast<std::uint16_t>(p);
}

// A printer peer ("snmp", "ipp").
inline std::uint16_t PuertoPar(const std::string& nombre) {
  return PuertoEn(base::RutaDeUtf8(CORVIALTEX_PARES) / nombre / "puerto");
}

inline const std::filesystem::path kDirServidor = base::RutaDeUtf8(CORVIALTEX_SERVIDOR_DEV_DIR);

// The development server, without its "/api".
inline std::string BaseServidorDev() { return "http://127.0.0.1:" + std::to_string(PuertoEn(kDirServidor / "puerto")); }

// A fresh name per run, so that runs never see each other's agents or files.
inline std::string Unico(std::string_view prefijo) {
  return base::Sprintf("%s%d", prefijo, std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
}

}  // namespace pares_windows
