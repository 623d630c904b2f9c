// The setup wizard: what a customer sees after a double-click on the downloaded executable
// (no argument). It obtains administrator rights, says what the agent does and does not do,
// and enrolls the PC with the code the technician dictates; on a PC already linked it offers
// to update the agent, to add another technical-service account or to change the
// remote-support consent. It ends waiting for Enter, so that the window stays open. With no
// one to answer (its input at end where an answer is awaited) it changes nothing and fails
// with ErrSinRespuesta, which says to use "enroll".
#pragma once

#include "app/comandos.h"

namespace app {

base::Error Asistente(Plataforma& p);
// "Presiona Enter para salir..." and one line read (whatever it is, or the end of the input).
void Pausa(plataforma::Consola& consola);

}  // namespace app
