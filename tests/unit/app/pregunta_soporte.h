// The remote-support consent question as the customer reads it, for the tests of the commands
// and of the wizard that ask it.
#pragma once

#include <string>

namespace pruebas {

// The question for the link of that name, up to the prompt with its default in brackets.
inline std::string PreguntaSoporte(const std::string& nombre, const std::string& porDefecto) {
  return "\n"
         "----------------------------------------------\n"
         "SOPORTE REMOTO con " +
         nombre +
         "\n"
         "----------------------------------------------\n"
         "Permite que el técnico vea y use esta pantalla para ayudarte.\n"
         "  - Cada vez que quiera conectarse aparece una ventana y TÚ\n"
         "    decides si aceptas. Sin tu clic no puede entrar.\n"
         "  - Solo se enciende cuando el técnico lo pide y se apaga al terminar.\n"
         "  - Usa RustDesk (programa de código abierto), que se instala aparte.\n"
         "\n"
         "¿Lo autorizas? Escribe s (sí) o n (no) [" +
         porDefecto + "]: ";
}

}  // namespace pruebas
