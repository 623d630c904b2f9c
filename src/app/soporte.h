// The console side of remote support and the agent's status: the consent question asked at
// enrollment and in the wizard, RustDesk made ready (or its removal announced) once consent is
// given or changed, the "soporte" and "status" commands, and the label of a link's server.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/comandos.h"
#include "base/error.h"
#include "config/config.h"
#include "remoto/rustdesk.h"

namespace app {

// "PRODUCCIÓN" or "BETA (pruebas)" for the two built-in APIs (trailing "/" aside), otherwise
// the URL as stored.
std::string NombreServidor(std::string_view url);

// "14/03/2025": the instant's date in the PC's time zone.
std::string FechaLocal(const base::Reloj& reloj, base::Instante instante);

// The input ended where an answer was awaited: a wizard started with no one to answer (a
// script or a remote-management tool with its input at end) changes nothing.
extern const base::Error& ErrSinRespuesta;

// Asks on the console whether the link's technician may use remote support and sets the
// link's consent to the answer (nothing is saved). Every answer but "s", "si" and "sí" (any
// letter case, blanks around allowed) means no; an empty one keeps what the link had (never
// asked counts as no). The end of the input is no answer: ErrSinRespuesta, the link unchanged.
base::Error PreguntarSoporte(plataforma::Consola& consola, config::Vinculo& vinculo);

// Run once consent was given or changed, before the configuration is saved: RustDesk is
// installed or prepared now, so that a technician's first request finds it ready; with nobody
// consenting, the removal that the restarted service will do is announced. Never fails: what
// went wrong is printed. Returns one line for an installer's result file (maybe empty). May
// set cfg.RustDeskPropio.
std::string PrepararSoporte(Plataforma& p, remoto::RustDesk& rustdesk, const config::Almacen& almacen,
                            config::Config& cfg);

// A change of consent. The long part runs while the service keeps monitoring: the data
// folders protected, aplicar run on the configuration as it is, and RustDesk made ready for it
// (PrepararSoporte: a download may take minutes). Then one short step that Ctrl+C or a closed
// console does not cut: the service stopped (a stop that does not complete changes nothing),
// config.json changed as the disk has it then (aplicar again, and whether RustDesk is the
// agent's) and arrancar run, which starts the service. Returns what was saved; when saving
// fails, a service that ran is started again.
base::Resultado<config::Config> GuardarConsentimiento(Plataforma& p, remoto::RustDesk& rustdesk,
                                                      const config::Almacen& almacen,
                                                      const std::function<void(config::Config&)>& aplicar,
                                                      const std::function<base::Error()>& arrancar);

// The download's progress on one console line: "\r  descargando:  42 %".
void MostrarProgreso(plataforma::Consola& consola, std::int64_t bajados, std::int64_t total);

// "soporte [permitir | quitar]".
base::Error Soporte(Plataforma& p, std::span<const std::string> argumentos);
// "status": each problem is printed on its own line; it fails only when the configuration
// cannot be read for lack of administrator rights.
base::Error Estado(Plataforma& p);

}  // namespace app
