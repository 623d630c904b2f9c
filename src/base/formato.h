// Printf-style formatting with the verbs the agent's messages use, after Go's rules:
//   %s  text            %v  plain value (an error's message, a number, true/false)
//   %d  decimal integer %x  lower-case hexadecimal
//   %q  quoted text: double quotes, backslash escapes for quotes, backslashes and
//       non-printable characters; printable Unicode is kept as it is
//   %w  (Errorf only) an error's message; the new error wraps that error
//   %%  a percent sign
// Flags '-' (left-align) and '0' (zero padding) and a width are accepted: "%3d", "%04x".
// A verb that does not fit its argument, or a missing argument, is written the way Go does
// ("%!d(string=x)", "%!s(MISSING)") rather than failing: a message must never crash.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/error.h"

namespace base {

// One argument of Sprintf/Errorf.
class Arg {
 public:
  using Valor = std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool, const Error*>;

  Arg(const char* s) : v_(std::string_view(s ? s : "")) {}  // NOLINT(google-explicit-constructor)
  Arg(std::string_view s) : v_(s) {}                        // NOLINT(google-explicit-constructor)
  Arg(const std::string& s) : v_(std::string_view(s)) {}    // NOLINT(google-explicit-constructor)
  Arg(const Error& e) : v_(&e) {}                           // NOLINT(google-explicit-constructor)
  Arg(bool b) : v_(b) {}                                    // NOLINT(google-explicit-constructor)
  Arg(double d) : v_(d) {}                                  // NOLINT(google-explicit-constructor)
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
      Arg(T n) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      v_ = static_cast<std::int64_t>(n);
    } else {
      v_ = static_cast<std::uint64_t>(n);
    }
  }

  const Valor& Contenido() const { return v_; }

 private:
  Valor v_;
};

std::string SprintfLista(std::string_view formato, std::initializer_list<Arg> args);
Error ErrorfLista(std::string_view formato, std::initializer_list<Arg> args);

template <class... A>
std::string Sprintf(std::string_view formato, const A&... args) {
  return SprintfLista(formato, {Arg(args)...});
}

// A new error with the formatted message; every "%w" argument becomes a wrapped cause.
template <class... A>
Error Errorf(std::string_view formato, const A&... args) {
  return ErrorfLista(formato, {Arg(args)...});
}

// Go-style quoting of a text (the "%q" verb).
std::string Quote(std::string_view texto);

// Shortest text that reads back as the same double, in Go's "%v" form (1e+21, 0.5, 12).
std::string FormatearReal(double valor);

}  // namespace base
