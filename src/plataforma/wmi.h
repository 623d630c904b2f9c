// WMI queries: a namespace and a WQL text in, rows of typed values out. The caller names the
// columns it wants and the type it expects of each; values are converted by that declared
// type (WMI hands 64-bit integers over as text and unsigned values in signed variants).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/instante.h"

namespace plataforma {

enum class TipoWmi {
  Booleano,
  Entero,   // signed, up to 64 bits
  Natural,  // unsigned, up to 64 bits
  Texto,
  Instante,  // CIM date-time text, converted to UTC
  ListaEnteros,
  ListaNaturales,
  ListaTextos,
};

struct ColumnaWmi {
  std::string nombre;
  TipoWmi tipo;
};

// One query of a class: its namespace, the class, the columns its rows are read by and the
// condition they must meet (what follows WHERE; empty for every instance). Its WQL text is
// made from these, so a query asks for exactly the columns that its rows are read by.
struct ConsultaWmi {
  std::string espacio;
  std::string clase;
  std::vector<ColumnaWmi> columnas;  // at least one
  std::string condicion;

  // "SELECT A, B FROM Clase WHERE condicion"; a column read under two types is asked for once.
  std::string Wql() const;
};

// One value: nothing (NULL, missing or unconvertible), or the declared type.
using ValorWmi = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, std::string, base::Instante,
                              std::vector<std::int64_t>, std::vector<std::uint64_t>, std::vector<std::string>>;

// One row: values in the order of the requested columns.
class FilaWmi {
 public:
  FilaWmi() = default;
  explicit FilaWmi(std::vector<ValorWmi> valores) : valores_(std::move(valores)) {}

  const ValorWmi& operator[](std::size_t columna) const { return valores_.at(columna); }
  std::size_t size() const { return valores_.size(); }

  // Typed getters: the zero value when the column holds nothing or another type.
  bool Booleano(std::size_t c) const { return Get<bool>(c).value_or(false); }
  std::int64_t Entero(std::size_t c) const { return Get<std::int64_t>(c).value_or(0); }
  std::uint64_t Natural(std::size_t c) const { return Get<std::uint64_t>(c).value_or(0); }
  std::string Texto(std::size_t c) const { return Get<std::string>(c).value_or(""); }
  template <class T>
  std::optional<T> Get(std::size_t c) const {
    if (c >= valores_.size()) return std::nullopt;
    if (const T* v = std::get_if<T>(&valores_[c])) return *v;
    return std::nullopt;
  }

 private:
  std::vector<ValorWmi> valores_;
};

// Outcomes a caller may tell apart with base::Is. An empty result is not an error.
extern const base::Error& ErrWmiEspacioInexistente;  // the namespace does not exist
extern const base::Error& ErrWmiClaseInexistente;    // the class does not exist
extern const base::Error& ErrWmiTiempoAgotado;       // the provider did not answer in time

inline constexpr std::string_view kEspacioWmiPorDefecto = "root\\cimv2";

// No time limit of the caller's: only the implementation's own bounds.
inline constexpr std::chrono::milliseconds kSinPlazoWmi = std::chrono::milliseconds::max();

class Wmi {
 public:
  virtual ~Wmi() = default;
  // The rows of one query, waiting at most plazo for all of it (connecting, starting the
  // query and every row). A query that runs out of time fails with an error that Is
  // ErrWmiTiempoAgotado and names the call it was waiting for.
  virtual base::Resultado<std::vector<FilaWmi>> Consultar(std::string_view espacio, std::string_view wql,
                                                          std::span<const ColumnaWmi> columnas,
                                                          std::chrono::milliseconds plazo) = 0;
  // Within the implementation's own bounds only.
  base::Resultado<std::vector<FilaWmi>> Consultar(std::string_view espacio, std::string_view wql,
                                                  std::span<const ColumnaWmi> columnas) {
    return Consultar(espacio, wql, columnas, kSinPlazoWmi);
  }
  // A query of a class, by its text and columns.
  base::Resultado<std::vector<FilaWmi>> Consultar(const ConsultaWmi& consulta,
                                                  std::chrono::milliseconds plazo = kSinPlazoWmi) {
    return Consultar(consulta.espacio, consulta.Wql(), consulta.columnas, plazo);
  }
};

}  // namespace plataforma
