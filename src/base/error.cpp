/*
 * Builds error values and searches them. A failure is a shared, immutable node, so copying an
 * Error copies a pointer and keeps its identity, which is what Is compares. Wrap and Join nest
 * nodes into a tree that Is walks depth first.
 */
#include "base/error.h"

#include <utility>

namespace base {

const std::string& Error::Mensaje() const {
  // Never destroyed, like the sentinels: a late task may still ask a success for its text.
  static const std::string& vacio = *new std::string();
  return nodo_ ? nodo_->mensaje : vacio;
}

const std::vector<Error>& Error::Causas() const {
  static const std::vector<Error>& ninguna = *new std::vector<Error>();
  return nodo_ ? nodo_->causas : ninguna;
}

Error NewError(std::string mensaje) {
  return Error(std::make_shared<const Error::Nodo>(Error::Nodo{std::move(mensaje), {}}));
}

const Error& Centinela(std::string mensaje) { return *new Error(NewError(std::move(mensaje))); }

Error Wrap(std::string mensaje, std::vector<Error> causas) {
  std::erase_if(causas, [](const Error& e) { return e.Ok(); });
  return Error(std::make_shared<const Error::Nodo>(Error::Nodo{std::move(mensaje), std::move(causas)}));
}

// Joining a success, "a" and "b" gives the message "a\nb" with two causes. A single failure is
// wrapped too, so the result is a new value that Is still matches to the original.
Error Join(const std::vector<Error>& errores) {
  std::vector<Error> fallos;
  std::string mensaje;
  for (const Error& e : errores) {
    if (e.Ok()) continue;
    if (!fallos.empty()) mensaje += '\n';
    mensaje += e.Mensaje();
    fallos.push_back(e);
  }
  if (fallos.empty()) return {};
  return Wrap(std::move(mensaje), std::move(fallos));
}

bool Is(const Error& err, const Error& target) {
  if (err.Ok() || target.Ok()) return err.Ok() && target.Ok();
  if (err.MismoQue(target)) return true;
  for (const Error& causa : err.Causas()) {
    if (Is(causa, target)) return true;
  }
  return false;
}

}  // namespace base
