// The line logger. Each line is: the prefix (at the very start), the local date and time as
// "YYYY/MM/DD HH:MM:SS ", the message, and a line feed when the message lacks one. A line
// reaches its destination whole, in one write, whatever the number of threads logging.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/formato.h"
#include "base/reloj.h"

namespace base {

// Where lines go. Shared by a log and every log derived from it; writes are serialised.
class DestinoLog {
 public:
  explicit DestinoLog(std::function<void(std::string_view)> escribir) : escribir_(std::move(escribir)) {}
  void Escribir(std::string_view linea) {
    const std::lock_guard lock(mu_);
    if (escribir_) escribir_(linea);
  }

 private:
  std::mutex mu_;
  std::function<void(std::string_view)> escribir_;
};

class Log {
 public:
  // A log that discards everything.
  Log() = default;
  Log(std::shared_ptr<DestinoLog> destino, std::shared_ptr<const Reloj> reloj, std::string prefijo = "")
      : destino_(std::move(destino)), reloj_(std::move(reloj)), prefijo_(std::move(prefijo)) {}

  void Print(std::string_view mensaje) const;
  template <class... A>
  void Printf(std::string_view formato, const A&... args) const {
    if (destino_) Print(Sprintf(formato, args...));
  }

  // Same destination and clock; the prefix is this log's followed by masPrefijo.
  Log ConPrefijo(std::string_view masPrefijo) const {
    return Log(destino_, reloj_, prefijo_ + std::string(masPrefijo));
  }

  const std::string& Prefijo() const { return prefijo_; }

 private:
  std::shared_ptr<DestinoLog> destino_;
  std::shared_ptr<const Reloj> reloj_;
  std::string prefijo_;
};

// "YYYY/MM/DD HH:MM:SS" of a calendar time.
std::string FormatearFechaLog(const FechaHora& f);

}  // namespace base
