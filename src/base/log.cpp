/*
 * Formats each line completely in a local string before the one call to the shared destination,
 * whose lock then covers only the write.
 */
#include "base/log.h"

namespace base {

std::string FormatearFechaLog(const FechaHora& f) {
  return Sprintf("%04d/%02d/%02d %02d:%02d:%02d", f.anio, f.mes, f.dia, f.hora, f.minuto, f.segundo);
}

void Log::Print(std::string_view mensaje) const {
  if (!destino_) return;
  std::string linea;
  // The 20 is 19 characters of date plus a blank.
  linea.reserve(prefijo_.size() + 20 + mensaje.size() + 1);
  linea += prefijo_;
  linea += FormatearFechaLog(reloj_->Local(reloj_->Ahora()));
  linea += ' ';
  linea += mensaje;
  if (linea.back() != '\n') linea += '\n';
  destino_->Escribir(linea);
}

}  // namespace base
