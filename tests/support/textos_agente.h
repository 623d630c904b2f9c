// Texts a customer reads, as the tests of both builds expect them: the setup wizard's banner
// and the remote-support consent question.
#pragma once

#include <string>

namespace pruebas {

// The banner up to its empty line (no test-server notice).
inline const std::string kBannerAsistente =
    "==============================================\n"
    "  Corvialtex - Agente de monitoreo  v0.7.0\n"
    "==============================================\n"
    "\n"
    "Reporta a tu servicio técnico el estado del equipo:\n"
    "discos, batería, memoria, espacio, antivirus e impresoras.\n"
    "NO lee archivos, fotos, contraseñas ni historial.\n"
    "El soporte remoto es aparte: se pregunta y es opcional.\n"
    "\n";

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
