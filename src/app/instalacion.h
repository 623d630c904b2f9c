// The agent installs itself: the running executable copied into Program Files, the service
// registered and started; an update is the same with a newer executable; "uninstall" takes
// everything away again. Also the result file that installer programs read.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/comandos.h"
#include "base/error.h"
#include "plataforma/archivos.h"
#include "plataforma/entorno.h"

namespace app {

inline constexpr int kIntentosCopia = 15;
inline constexpr std::chrono::seconds kPausaCopia{1};
// How long the service is waited for when it is asked to stop.
inline constexpr std::chrono::seconds kEsperaDetenido{30};

// "<ProgramFiles or C:\Program Files>\Corvialtex\Agent".
std::filesystem::path DirInstalacion(plataforma::Entorno& entorno);
// DirInstalacion, then "corvialtex-agent.exe".
std::filesystem::path RutaInstalada(plataforma::Entorno& entorno);
// The agent's service as registered on this PC: NuevoServicio of RutaInstalada.
plataforma::DefinicionServicio ServicioInstalado(plataforma::Entorno& entorno);

// Puts the running executable in place, copied from the image the process holds since it
// started (the service stopped meanwhile: a stop that does not complete changes nothing),
// registers the service or gives an existing registration this version's whole definition,
// starts it, and succeeds once the service runs from the installed executable.
base::Error InstalarYArrancar(Plataforma& p);
// Stops the service when it runs and waits until it has stopped; tells whether it ran. A stop
// that does not complete within kEsperaDetenido is an error: the caller changes nothing.
base::Resultado<bool> DetenerSiCorre(Plataforma& p);
// After a failure that follows DetenerSiCorre: the service is started again when it ran.
void ReanudarSiCorria(Plataforma& p, bool corria);
// Starts the installed service and checks that its process runs the installed executable.
base::Error ArrancarInstalado(Plataforma& p);
// Copies what fuente has left to read to destino through destino + ".nuevo", flushed to the
// disk before it replaces destino in one step: destino is only ever replaced whole.
base::Error CopiarArchivo(plataforma::Archivos& archivos, plataforma::ArchivoRetenido& fuente,
                          const std::filesystem::path& destino);
// Removes the install folder; when this process runs from it, a detached cmd removes it
// about two seconds later.
void BorrarInstalacion(Plataforma& p);

// For installer programs: when ruta is not empty, "OK" and mensaje, or "ERROR" and the error
// for the customer, in a UTF-8 file with a byte-order mark. Returns err, or the write's error
// when there was none.
base::Error EscribirResultado(plataforma::Archivos& archivos, std::string_view ruta, std::string_view mensaje,
                              base::Error err);
base::Error EscribirArchivoUTF8(plataforma::Archivos& archivos, const std::filesystem::path& ruta,
                                std::string_view contenido);
// The error's text on one line, its words joined by single blanks, its first letter upper
// case; "Error desconocido" when nothing is left.
std::string MensajeParaCliente(const base::Error& err);

// "actualizar [--resultado ARCHIVO]" and "uninstall [--conservar-archivos]".
base::Error Actualizar(Plataforma& p, std::span<const std::string> argumentos);
base::Error Desinstalar(Plataforma& p, std::span<const std::string> argumentos);

}  // namespace app
