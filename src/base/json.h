// Writing JSON by the agent's rules, on nlohmann's ordered_json (keys keep the order in
// which they were added): two-space indentation for text people read or compact for files
// and the wire; "<", ">" and "&" inside strings as \u003c, \u003e, \u0026 (also U+2028 and
// U+2029); invalid UTF-8 as U+FFFD; 64-bit unsigned values as integers; reals in their
// shortest form that reads back the same. NaN and infinities cannot be written and give an error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"

namespace base {

using Json = nlohmann::ordered_json;

enum class EstiloJSON { Compacto, Indentado };

Resultado<std::string> CodificarJSON(const Json& valor, EstiloJSON estilo);

}  // namespace base
