/*
 * Writes entries to the Windows event log and adds or removes the event sources they are written
 * under. Registration is passed on to helpers that work on registro_, while Escribir goes straight
 * to the event log, opening a handle to the source for each entry.
 */
#include "plataforma/windows/visor_eventos_windows.h"

#include "base/formato.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {

base::Error VisorEventosWindows::RegistrarFuente(std::string_view fuente, std::string_view archivoMensajes) {
  return RegistrarFuenteEn(registro_, fuente, archivoMensajes);
}

base::Error VisorEventosWindows::QuitarFuente(std::string_view fuente) { return QuitarFuenteDe(registro_, fuente); }

base::Error VisorEventosWindows::Escribir(std::string_view fuente, TipoEvento tipo, std::uint32_t id,
                                          std::string_view texto) {
  // The null server name means the local machine.
  const FuenteEventosPropia h(RegisterEventSourceW(nullptr, Ancho(fuente).c_str()));
  if (!h) return ErrorUltimo(base::Sprintf("RegisterEventSourceW(%q)", fuente));
  // Any type other than Advertencia or Error is logged as information.
  WORD clase = EVENTLOG_INFORMATION_TYPE;
  if (tipo == TipoEvento::Advertencia) clase = EVENTLOG_WARNING_TYPE;
  if (tipo == TipoEvento::Error) clase = EVENTLOG_ERROR_TYPE;
  const std::wstring ancho = Ancho(texto);
  // ReportEventW takes an array of strings; ancho must live until the call returns, as the array
  // only points into it.
  const wchar_t* textos[] = {ancho.c_str()};
  if (!ReportEventW(h.get(), clase, 0, id, nullptr, 1, 0, textos, nullptr)) {
    return ErrorUltimo(base::Sprintf("ReportEventW(%q, %d)", fuente, id));
  }
  return {};
}

}  // namespace plataforma::windows
