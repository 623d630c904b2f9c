/*
 * Registers text and switch options against variables the caller owns, then reads arguments from
 * left to right and writes each value as soon as it is accepted. Registration must come before the
 * parse, since names are looked up among the registered options. A parse that fails keeps the
 * values already written and leaves the list of remaining arguments empty; one that succeeds fills
 * it. The usage text comes from the same registrations.
 */
#include "base/opciones.h"

#include <algorithm>

#include "base/formato.h"

namespace base {

const Error ErrAyuda = NewError("se pidió la ayuda");

void Opciones::Texto(std::string nombre, std::string* destino, std::string porDefecto, std::string ayuda) {
  *destino = porDefecto;
  opciones_.push_back(Opcion{std::move(nombre), std::move(ayuda), std::move(porDefecto), destino, nullptr});
}

void Opciones::Interruptor(std::string nombre, bool* destino, bool porDefecto, std::string ayuda) {
  *destino = porDefecto;
  opciones_.push_back(Opcion{std::move(nombre), std::move(ayuda), porDefecto ? "true" : "false", nullptr, destino});
}

Opciones::Opcion* Opciones::buscar(std::string_view nombre) {
  // If a name was registered twice, the first entry wins. The pointer returned goes into the
  // vector, so a later registration can invalidate it.
  auto it = std::find_if(opciones_.begin(), opciones_.end(), [&](const Opcion& o) { return o.nombre == nombre; });
  return it == opciones_.end() ? nullptr : &*it;
}

Error Opciones::Parsear(std::span<const std::string> argumentos) {
  restantes_.clear();
  std::size_t i = 0;
  for (; i < argumentos.size(); ++i) {
    const std::string& arg = argumentos[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" alone and plain words end the options
    std::string_view nombre(arg);
    nombre.remove_prefix(1);
    if (nombre[0] == '-') {
      nombre.remove_prefix(1);
      if (nombre.empty()) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    if (nombre.empty() || nombre[0] == '-' || nombre[0] == '=') {
      return Errorf("sintaxis de opción incorrecta: %s", arg);
    }
    std::string_view valor;
    bool conValor = false;
    // Only the first "=" splits: "-a=b=c" gives the name "a" and the value "b=c". "-a=" counts as
    // having a value, the empty one.
    if (auto igual = nombre.find('='); igual != std::string_view::npos) {
      valor = nombre.substr(igual + 1);
      nombre = nombre.substr(0, igual);
      conValor = true;
    }
    Opcion* opcion = buscar(nombre);
    if (opcion == nullptr) {
      if (nombre == "h" || nombre == "help") return ErrAyuda;
      return Errorf("opción no definida: -%s", nombre);
    }
    if (opcion->interruptor != nullptr) {
      // A switch never takes the next argument: "-x false" sets x to true, and "false" then ends
      // the options as a plain word.
      if (!conValor || valor == "1" || valor == "t" || valor == "T" || valor == "true" || valor == "TRUE" ||
          valor == "True") {
        *opcion->interruptor = true;
      } else if (valor == "0" || valor == "f" || valor == "F" || valor == "false" || valor == "FALSE" ||
                 valor == "False") {
        *opcion->interruptor = false;
      } else {
        return Errorf("valor %q no válido para la opción -%s", valor, nombre);
      }
      continue;
    }
    if (!conValor) {
      if (i + 1 >= argumentos.size()) return Errorf("la opción necesita un valor: -%s", nombre);
      // The next argument is taken whatever it looks like, even "-y" or "--". Advancing i keeps
      // the loop from reading it again as an option.
      valor = argumentos[++i];
    }
    *opcion->texto = std::string(valor);
  }
  restantes_.assign(argumentos.begin() + static_cast<std::ptrdiff_t>(i), argumentos.end());
  return {};
}

std::string Opciones::Uso() const {
  std::vector<const Opcion*> ordenadas;
  for (const Opcion& o : opciones_) ordenadas.push_back(&o);
  std::sort(ordenadas.begin(), ordenadas.end(), [](const Opcion* a, const Opcion* b) { return a->nombre < b->nombre; });
  std::string uso = "Uso de " + nombre_ + ":\n";
  for (const Opcion* o : ordenadas) {
    uso += "  -" + o->nombre;
    if (o->texto != nullptr) uso += " texto";
    uso += "\n    \t" + o->ayuda;
    if (o->texto != nullptr && !o->porDefecto.empty()) uso += Sprintf(" (por defecto %q)", o->porDefecto);
    uso += "\n";
  }
  return uso;
}

}  // namespace base
