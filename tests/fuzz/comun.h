// What every target of outside text checks about its errors: they never carry the input's
// text. Inputs of the corpus hold tokens made around kMarca; an error that quoted any three
// bytes of it in a row would hold a piece that none of the agent's own messages has.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fuzz {

inline constexpr std::string_view kMarca = "QZXJ#QZXJ";

inline void SinMarca(const base::Error& e) {
  const std::string& m = e.Mensaje();
  for (std::size_t i = 0; i + 3 <= kMarca.size(); ++i) {
    if (m.find(kMarca.substr(i, 3)) != std::string::npos) {
      std::fprintf(stderr, "el error cita la entrada: %s\n", m.c_str());
      std::abort();
    }
  }
}

// A fault of JSON text names the byte where it lies, which lies inside the text.
inline void ByteDentro(const base::Error& e, std::size_t largo) {
  const std::string& m = e.Mensaje();
  const std::size_t donde = m.rfind("(byte ");
  if (donde == std::string::npos) return;
  const std::size_t byte = std::strtoull(m.c_str() + donde + 6, nullptr, 10);
  if (byte > largo) {
    std::fprintf(stderr, "byte %zu fuera de un texto de %zu: %s\n", byte, largo, m.c_str());
    std::abort();
  }
}

inline void Exigir(bool condicion, const char* que) {
  if (!condicion) {
    std::fprintf(stderr, "falla: %s\n", que);
    std::abort();
  }
}

}  // namespace fuzz
