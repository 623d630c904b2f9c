// The Windows Application log, where administrators look for a service's start, stop and
// failures: an event source registered for a program that holds its messages, and events
// written under it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "plataforma/registro.h"

namespace plataforma {

enum class TipoEvento { Informacion, Advertencia, Error };

// The registry key of a source of the Application log (under HKEY_LOCAL_MACHINE).
std::string ClaveFuenteEventos(std::string_view fuente);

// What the registration of a source holds: the program whose message table the viewer reads
// the events' text from, and the kinds of event it writes (error, warning, information).
inline constexpr std::string_view kValorArchivoMensajes = "EventMessageFile";
inline constexpr std::string_view kValorTiposAdmitidos = "TypesSupported";
inline constexpr std::uint32_t kTiposAdmitidos = 7;

// The registration itself, through the registry: both implementations make it the same way.
// A source name is one key's name: empty or with a backslash, it is refused.
base::Error RegistrarFuenteEn(Registro& registro, std::string_view fuente, std::string_view archivoMensajes);
base::Error QuitarFuenteDe(Registro& registro, std::string_view fuente);

class VisorEventos {
 public:
  virtual ~VisorEventos() = default;
  // Registers fuente in the Application log with the program that holds its messages; over an
  // existing registration too (a repair, or a program moved).
  virtual base::Error RegistrarFuente(std::string_view fuente, std::string_view archivoMensajes) = 0;
  // Removes the registration; a source not registered is not an error.
  virtual base::Error QuitarFuente(std::string_view fuente) = 0;
  // Writes one event of fuente: its kind, its message's identifier in the source's message
  // table, and the one text that message shows (its %1).
  virtual base::Error Escribir(std::string_view fuente, TipoEvento tipo, std::uint32_t id, std::string_view texto) = 0;
};

}  // namespace plataforma
