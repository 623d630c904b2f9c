/*
 * Assembles the SELECT text that Consultar sends for a ConsultaWmi, next to the same column list.
 */
#include "plataforma/wmi.h"

#include <algorithm>

namespace plataforma {

std::string ConsultaWmi::Wql() const {
  std::string texto = "SELECT ";
  std::vector<std::string_view> pedidas;
  for (const ColumnaWmi& c : columnas) {
    // Columns A, B, A give "SELECT A, B"; columnas itself keeps all three.
    if (std::ranges::find(pedidas, c.nombre) != pedidas.end()) continue;
    if (!pedidas.empty()) texto += ", ";
    texto += c.nombre;
    pedidas.emplace_back(c.nombre);
  }
  texto += " FROM " + clase;
  if (!condicion.empty()) texto += " WHERE " + condicion;
  return texto;
}

}  // namespace plataforma
