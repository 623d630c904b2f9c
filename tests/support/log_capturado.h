// A log whose lines the test reads back as what was said: in order, each without the given
// prefix, the date and the line end.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"

namespace pruebas {

class LogCapturado {
 public:
  explicit LogCapturado(std::shared_ptr<const base::Reloj> reloj, std::string prefijo = "")
      : lineas_(std::make_shared<Lineas>()),
        log_(std::make_shared<base::DestinoLog>([l = lineas_, prefijo](std::string_view linea) {
               if (linea.starts_with(prefijo)) linea.remove_prefix(prefijo.size());
               linea.remove_prefix(std::min<std::size_t>(linea.size(), kFecha));
               if (linea.ends_with('\n')) linea.remove_suffix(1);
               const std::lock_guard lock(l->mu);
               l->lineas.emplace_back(linea);
             }),
             std::move(reloj)) {}

  const base::Log& Log() const { return log_; }
  // The lines written since the last call.
  std::vector<std::string> Tomar() {
    const std::lock_guard lock(lineas_->mu);
    return std::exchange(lineas_->lineas, {});
  }

 private:
  static constexpr std::size_t kFecha = 20;  // "YYYY/MM/DD HH:MM:SS "
  struct Lineas {
    std::mutex mu;
    std::vector<std::string> lineas;
  };
  std::shared_ptr<Lineas> lineas_;
  base::Log log_;
};

}  // namespace pruebas
