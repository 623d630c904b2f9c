/*
 * Implements waking a thread from several sources. A Suscripcion ties a Senal and a stop token to
 * one Despertador for the length of a wait; the wake-up stays pending until Rearmar, so one that
 * comes before Esperar is not lost.
 */
#include "base/espera.h"

#include <algorithm>

namespace base {

void Despertador::Despertar() {
  {
    const std::lock_guard lock(mu_);
    pendiente_ = true;
  }
  cv_.notify_all();
}

bool Despertador::Pendiente() const {
  const std::lock_guard lock(mu_);
  return pendiente_;
}

void Despertador::Esperar(std::optional<std::chrono::steady_clock::time_point> limite) {
  std::unique_lock lock(mu_);
  if (limite) {
    cv_.wait_until(lock, *limite, [this] { return pendiente_; });
  } else {
    cv_.wait(lock, [this] { return pendiente_; });
  }
}

void Despertador::Rearmar() {
  const std::lock_guard lock(mu_);
  pendiente_ = false;
}

void Senal::Levantar() {
  const std::lock_guard lock(mu_);
  levantada_ = true;
  // Under mu_: a waiter leaves esperando_ (and may end) only under mu_ too.
  for (Despertador* d : esperando_) d->Despertar();
}

bool Senal::Levantada() const {
  const std::lock_guard lock(mu_);
  return levantada_;
}

bool Senal::Tomar() {
  const std::lock_guard lock(mu_);
  if (!levantada_) return false;
  if (modo_ == Modo::SeConsume) levantada_ = false;
  return true;
}

// A stop already requested wakes the despertador during construction, but a signal already raised
// does not: the waiter must check the signal after subscribing.
Suscripcion::Suscripcion(const std::stop_token& token, Senal* senal, Despertador& despertador)
    : senal_(senal), despertador_(despertador), alDetener_(token, AlDetener{&despertador}) {
  if (senal_ == nullptr) return;
  const std::lock_guard lock(senal_->mu_);
  senal_->esperando_.push_back(&despertador_);
}

Suscripcion::~Suscripcion() {
  if (senal_ == nullptr) return;
  const std::lock_guard lock(senal_->mu_);
  auto& v = senal_->esperando_;
  // Removes one entry, the one this object's constructor added. The stop callback is destroyed
  // after this body.
  v.erase(std::find(v.begin(), v.end(), &despertador_));
}

}  // namespace base
