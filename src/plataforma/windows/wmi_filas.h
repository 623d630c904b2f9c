// The COM side of the WMI facility, exposed for its tests: turning VARIANTs into typed values
// and reading the rows of an enumerator with a bounded wait.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "plataforma/windows/win32.h"
#include "plataforma/wmi.h"
// After <windows.h>.
#include <wbemidl.h>

namespace plataforma::windows {

// Converts a property's VARIANT by the type the caller declared (not by the VARIANT's own):
// 64-bit integers arrive as decimal text and unsigned 32-bit values in signed variants; the
// CIM type, when known, tells the width of an unsigned value. NULL, and what does not
// convert, give nothing.
ValorWmi ConvertirVariante(const VARIANT& v, CIMTYPE tipoCim, TipoWmi tipo);

// Reads every row of the enumerator, one at a time, waiting for each as long as esperaFila
// says when asked before it (never without end). `consulta` only names the query in errors.
base::Resultado<std::vector<FilaWmi>> LeerFilas(IEnumWbemClassObject& filas, std::span<const ColumnaWmi> columnas,
                                                const std::function<std::chrono::milliseconds()>& esperaFila,
                                                std::string_view consulta);
// The same wait for every row.
inline base::Resultado<std::vector<FilaWmi>> LeerFilas(IEnumWbemClassObject& filas,
                                                       std::span<const ColumnaWmi> columnas,
                                                       std::chrono::milliseconds espera, std::string_view consulta) {
  return LeerFilas(
      filas, columnas, [espera] { return espera; }, consulta);
}

}  // namespace plataforma::windows
