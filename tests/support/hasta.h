// Waiting in a test for what other threads or processes do in real time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace pruebas {

// Asks hecho every `cada` until it holds; false once guarda has passed without it, so that a
// fault fails the test instead of hanging its binary.
inline bool Hasta(const std::function<bool()>& hecho, std::chrono::steady_clock::duration guarda,
                  std::chrono::steady_clock::duration cada = std::chrono::milliseconds(10)) {
  const auto limite = std::chrono::steady_clock::now() + guarda;
  while (!hecho()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(cada);
  }
  return true;
}

}  // namespace pruebas
