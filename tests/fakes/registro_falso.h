/*
 * Keeps registry keys in one flat map, from full path to contents, so that code written against
 * plataforma::Registro can run in memory. Values are written through Poner, which first creates
 * the key and its ancestors with Crear, and read through Buscar. Normal lowers paths and value
 * names before they are looked up, while listings give back the spelling first written. One mutex
 * guards the map: public methods take it, directly or through one another, and the private helpers
 * that touch the map expect it held.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "base/formato.h"
#include "plataforma/registro.h"

namespace fakes {

// An in-memory HKLM. Key paths compare without regard to letter case, as Windows does.
class RegistroFalso final : public plataforma::Registro {
 public:
  using Dato = std::variant<std::string, std::uint32_t>;

  void Poner(std::string_view clave, std::string_view valor, Dato dato) {
    const std::lock_guard lock(mu_);
    Crear(clave);
    // try_emplace leaves an existing entry alone: a value written as "Ruta" and then as "RUTA"
    // keeps the name "Ruta", and only its data changes, type included.
    auto it = claves_[Normal(clave)].valores.try_emplace(Normal(valor), Valor{std::string(valor), {}}).first;
    it->second.dato = std::move(dato);
  }
  void CrearClave(std::string_view clave) {
    const std::lock_guard lock(mu_);
    Crear(clave);
  }
  bool Existe(std::string_view clave) const {
    const std::lock_guard lock(mu_);
    return claves_.contains(Normal(clave));
  }

  base::Resultado<std::vector<std::string>> Subclaves(std::string_view clave) override {
    const std::lock_guard lock(mu_);
    auto it = claves_.find(Normal(clave));
    // A missing key reads as an empty list without error, just like a key with no children; Existe
    // tells the two apart.
    if (it == claves_.end()) return {{}, {}};
    return {std::vector<std::string>(it->second.hijos.begin(), it->second.hijos.end()), {}};
  }
  base::Resultado<std::vector<std::string>> Valores(std::string_view clave) override {
    const std::lock_guard lock(mu_);
    std::vector<std::string> nombres;
    if (auto it = claves_.find(Normal(clave)); it != claves_.end()) {
      for (const auto& [normal, v] : it->second.valores) nombres.push_back(v.nombre);
    }
    return {nombres, {}};
  }
  base::Resultado<std::optional<std::string>> LeerTexto(std::string_view clave, std::string_view valor) override {
    const std::lock_guard lock(mu_);
    // d points into the map, so the text is copied into the result while the lock is still held.
    // No key or no value gives nullopt without error; data of the other type gives nullopt with
    // one.
    const Dato* d = Buscar(clave, valor);
    if (d == nullptr) return {std::nullopt, {}};
    if (!std::holds_alternative<std::string>(*d)) return {std::nullopt, OtroTipo(clave, valor, "texto")};
    return {std::get<std::string>(*d), {}};
  }
  base::Resultado<std::optional<std::uint32_t>> LeerDword(std::string_view clave, std::string_view valor) override {
    const std::lock_guard lock(mu_);
    const Dato* d = Buscar(clave, valor);
    if (d == nullptr) return {std::nullopt, {}};
    if (!std::holds_alternative<std::uint32_t>(*d)) return {std::nullopt, OtroTipo(clave, valor, "un DWORD")};
    return {std::get<std::uint32_t>(*d), {}};
  }
  base::Error EscribirTexto(std::string_view clave, std::string_view valor, std::string_view dato) override {
    Poner(clave, valor, std::string(dato));
    return {};
  }
  base::Error EscribirDword(std::string_view clave, std::string_view valor, std::uint32_t dato) override {
    Poner(clave, valor, dato);
    return {};
  }
  base::Resultado<bool> EscribirDwordSiExiste(std::string_view clave, std::string_view valor,
                                              std::uint32_t dato) override {
    // mu_ must not be held here, since Existe and Poner each lock it and it is not recursive. The
    // check comes first because Poner would create the key.
    if (!Existe(clave)) return {false, {}};
    Poner(clave, valor, dato);
    return {true, {}};
  }
  base::Error BorrarValor(std::string_view clave, std::string_view valor) override {
    const std::lock_guard lock(mu_);
    if (auto it = claves_.find(Normal(clave)); it != claves_.end()) it->second.valores.erase(Normal(valor));
    return {};
  }
  base::Error BorrarArbol(std::string_view clave) override {
    const std::lock_guard lock(mu_);
    const std::string raiz = Normal(clave);
    // The added backslash spares siblings: deleting "a\b" takes "a\b" and "a\b\c" but leaves
    // "a\bc".
    std::erase_if(claves_, [&](const auto& par) { return par.first == raiz || par.first.starts_with(raiz + "\\"); });
    // The parent lists its children by name, so the deleted one must leave that list or Subclaves
    // would still show it.
    if (auto corte = raiz.rfind('\\'); corte != std::string::npos) {
      if (auto padre = claves_.find(raiz.substr(0, corte)); padre != claves_.end()) {
        std::erase_if(padre->second.hijos, [&](const std::string& h) { return Normal(h) == raiz.substr(corte + 1); });
      }
    }
    return {};
  }

 private:
  struct Valor {
    std::string nombre;  // as first written
    Dato dato;
  };
  struct Clave {
    std::set<std::string> hijos;           // names as first written
    std::map<std::string, Valor> valores;  // by the name in lower case
  };
  static base::Error OtroTipo(std::string_view clave, std::string_view valor, std::string_view tipo) {
    return base::Errorf("leer HKLM\\%s\\%s: el valor no es %s", clave, valor, tipo);
  }
  static std::string Normal(std::string_view s) {
    std::string n(s);
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return n;
  }
  // Adds every prefix of the path as a key and lists each part under its parent: "A\B" adds "a",
  // lists "B" in it, then adds "a\b". Keys already there keep their contents.
  void Crear(std::string_view clave) {
    std::string ruta;
    std::size_t inicio = 0;
    while (inicio <= clave.size()) {
      const std::size_t fin = std::min(clave.find('\\', inicio), clave.size());
      const std::string parte(clave.substr(inicio, fin - inicio));
      if (!ruta.empty()) {
        std::set<std::string>& hijos = claves_[Normal(ruta)].hijos;
        // The set tells letter case apart, so without this test "Soft" and "SOFT" would both be
        // listed for one key.
        if (std::none_of(hijos.begin(), hijos.end(),
                         [&](const std::string& h) { return Normal(h) == Normal(parte); })) {
          hijos.insert(parte);
        }
      }
      ruta += (ruta.empty() ? "" : "\\") + parte;
      claves_[Normal(ruta)];
      inicio = fin + 1;
    }
  }
  const Dato* Buscar(std::string_view clave, std::string_view valor) const {
    auto it = claves_.find(Normal(clave));
    if (it == claves_.end()) return nullptr;
    auto v = it->second.valores.find(Normal(valor));
    return v == it->second.valores.end() ? nullptr : &v->second.dato;
  }

  mutable std::mutex mu_;
  std::map<std::string, Clave> claves_;
};

}  // namespace fakes
