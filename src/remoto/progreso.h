// The progress of a download as the person waiting for it sees it: reported on the first
// piece, then only when more than 500 ms have passed since the last report, and always at
// the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/reloj.h"

namespace remoto {

// Bytes received so far and the size announced (-1 when the server announced none).
using FnProgreso = std::function<void(std::int64_t bajado, std::int64_t total)>;

inline constexpr base::Duracion kEntreAvisosDeProgreso = std::chrono::milliseconds(500);

class ProgresoDescarga {
 public:
  ProgresoDescarga(std::int64_t total, FnProgreso fn, std::shared_ptr<const base::Reloj> reloj)
      : total_(total), fn_(std::move(fn)), reloj_(std::move(reloj)) {}

  // A piece of n bytes arrived.
  void Leidos(std::size_t n) {
    bajado_ += static_cast<std::int64_t>(n);
    const base::Duracion ahora = reloj_->Monotono();
    if (!ultimo_ || ahora - *ultimo_ > kEntreAvisosDeProgreso) avisar(ahora);
  }
  // The body ended.
  void Fin() { avisar(reloj_->Monotono()); }

 private:
  void avisar(base::Duracion ahora) {
    ultimo_ = ahora;
    if (fn_) fn_(bajado_, total_);
  }

  std::int64_t total_;
  std::int64_t bajado_ = 0;
  std::optional<base::Duracion> ultimo_;  // none before the first report
  FnProgreso fn_;
  std::shared_ptr<const base::Reloj> reloj_;
};

}  // namespace remoto
