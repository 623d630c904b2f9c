// Waiting at most a given time for a blocking call that has no time limit of its own (a name
// lookup, say). The call runs on a thread of its own that owns its inputs (capture them by
// value) and the box its result goes into, so it may finish after the caller has given up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace base {

// The task's result, or nothing when the limit passed first.
template <class F>
auto EsperarConLimite(F tarea, std::chrono::milliseconds limite) -> std::optional<decltype(tarea())> {
  using T = decltype(tarea());
  struct Caja {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> resultado;
  };
  auto caja = std::make_shared<Caja>();
  std::thread([caja, tarea = std::move(tarea)]() mutable {
    T r = tarea();
    const std::lock_guard lock(caja->mu);
    caja->resultado = std::move(r);
    caja->cv.notify_all();
  }).detach();
  std::unique_lock lock(caja->mu);
  if (!caja->cv.wait_for(lock, limite, [&] { return caja->resultado.has_value(); })) return std::nullopt;
  return std::move(caja->resultado);
}

}  // namespace base
