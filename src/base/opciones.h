// Command options: one or two leading dashes before the name; a text option takes its value
// after "=" or from the next argument; a switch stands alone (or "-x=true"/"-x=false").
// Parsing stops at the first argument that is not an option, or after "--". "-h" and
// "-help", unless defined, ask for help: the parse then returns ErrAyuda. An unknown
// option, a missing value or a bad switch value is an error; nothing is printed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

extern const Error ErrAyuda;

class Opciones {
 public:
  explicit Opciones(std::string nombre) : nombre_(std::move(nombre)) {}

  // Registers an option; the target keeps its default until the parse sets it. Targets must
  // outlive the parse.
  void Texto(std::string nombre, std::string* destino, std::string porDefecto, std::string ayuda);
  void Interruptor(std::string nombre, bool* destino, bool porDefecto, std::string ayuda);

  Error Parsear(std::span<const std::string> argumentos);

  // The arguments after the options.
  const std::vector<std::string>& Restantes() const { return restantes_; }
  const std::string& Nombre() const { return nombre_; }
  // "Uso de <nombre>:" and one entry per option, sorted by name.
  std::string Uso() const;

 private:
  struct Opcion {
    std::string nombre;
    std::string ayuda;
    std::string porDefecto;
    std::string* texto = nullptr;
    bool* interruptor = nullptr;
  };
  Opcion* buscar(std::string_view nombre);

  std::string nombre_;
  std::vector<Opcion> opciones_;
  std::vector<std::string> restantes_;
};

}  // namespace base
