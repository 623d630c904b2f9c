// Error values: an empty Error is success; a failure holds a message and optionally the
// errors it wraps (one for "%w", several for Join). Identity, not text, tells errors apart:
// Is() walks the whole chain looking for the very error value it is given.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Never dropped unread: a call whose failure does not matter says so with (void).
class [[nodiscard]] Error {
 public:
  Error() = default;  // success

  // True when this value holds a failure.
  explicit operator bool() const { return nodo_ != nullptr; }
  bool Ok() const { return nodo_ == nullptr; }

  // The message; empty for success.
  const std::string& Mensaje() const;
  // The errors this one wraps, directly (not recursively).
  const std::vector<Error>& Causas() const;

  // Same failure value (not merely the same text).
  bool MismoQue(const Error& otro) const { return nodo_ == otro.nodo_; }

 private:
  struct Nodo {
    std::string mensaje;
    std::vector<Error> causas;
  };
  explicit Error(std::shared_ptr<const Nodo> nodo) : nodo_(std::move(nodo)) {}

  std::shared_ptr<const Nodo> nodo_;

  friend Error NewError(std::string mensaje);
  friend Error Wrap(std::string mensaje, std::vector<Error> causas);
};

// A new failure with that message and no cause. Sentinels are made once with it and
// compared with Is().
Error NewError(std::string mensaje);

// A sentinel: NewError made once and never destroyed, so that a task still running while
// the process exits can still copy it and compare with it.
//   const base::Error& ErrAlgo = base::Centinela("algo falló");
const Error& Centinela(std::string mensaje);

// A failure with that message that wraps the given causes (the successes among them are
// dropped). Errorf in format.h builds its message and calls this for "%w".
Error Wrap(std::string mensaje, std::vector<Error> causas);

// Joins several errors into one whose message is theirs, one per line. Successes are
// skipped; with no failure at all the result is success.
Error Join(const std::vector<Error>& errores);

// True when err is target or wraps it at any depth (through Wrap and Join alike).
bool Is(const Error& err, const Error& target);

// The result of an operation that yields a value or fails.
template <class T>
struct [[nodiscard]] Resultado {
  T valor{};
  Error error;
};

}  // namespace base
