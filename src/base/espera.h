// The pieces every wait is made of: the wake-up of one waiting thread, and a signal that a
// wait can end on besides its time and its cancellation. The clocks (reloj.h) build their
// waits from them, the machine's and the tests' alike.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

// Without it, a stop_callback destroyed while another thread runs the stop can wait forever
// on Windows (the top CMakeLists.txt says why).
#if defined(_WIN32) && defined(__GLIBCXX__) && (!defined(_GLIBCXX_USE_POSIX_SEMAPHORE) || !_GLIBCXX_USE_POSIX_SEMAPHORE)
#error "the Windows build needs _GLIBCXX_USE_POSIX_SEMAPHORE"
#endif

namespace base {

// Wakes one waiting thread. Whatever wakes it changes its own state first (the stop, the
// signal, the time), so the waiter looks again at everything after each wake-up.
class Despertador {
 public:
  void Despertar();
  // True from a Despertar until Rearmar.
  bool Pendiente() const;
  // Returns when a wake-up is pending or at the deadline; without one, only when woken.
  void Esperar(std::optional<std::chrono::steady_clock::time_point> limite);
  // Takes the pending wake-up, once the waiter is about to look at everything again.
  void Rearmar();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool pendiente_ = false;
};

// A signal waits can end on.
//   Queda: once raised it stays raised, for every waiter: the change that a reader must see.
//   SeConsume: one wait takes it and lowers it; raising it while raised changes nothing, so
//   any number of wake-ups before the waiter comes collapse into one.
class Senal {
 public:
  enum class Modo { Queda, SeConsume };
  explicit Senal(Modo modo) : modo_(modo) {}
  Senal(const Senal&) = delete;
  Senal& operator=(const Senal&) = delete;

  void Levantar();
  bool Levantada() const;
  // For a wait: true when raised (lowering a SeConsume signal).
  bool Tomar();

 private:
  friend class Suscripcion;
  mutable std::mutex mu_;
  const Modo modo_;
  bool levantada_ = false;
  std::vector<Despertador*> esperando_;
};

// For the length of one wait: its signal (if any) and its stop wake the despertador.
class Suscripcion {
 public:
  Suscripcion(const std::stop_token& token, Senal* senal, Despertador& despertador);
  Suscripcion(const Suscripcion&) = delete;
  Suscripcion& operator=(const Suscripcion&) = delete;
  ~Suscripcion();

 private:
  struct AlDetener {
    Despertador* d;
    void operator()() const { d->Despertar(); }
  };
  Senal* senal_;
  Despertador& despertador_;
  std::stop_callback<AlDetener> alDetener_;
};

}  // namespace base
