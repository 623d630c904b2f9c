// What the MSI package's custom actions decide, without Win32: the values the immediate action
// hands to the deferred ones, their validation, the agent's command for each step, and the
// reading of the result file the agent leaves. The Windows glue (acciones_windows.cpp) only
// moves these between msiexec, the agent's process and the log.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace instalador {

// How long the agent's command may take: an enrollment reads the PC, waits for the server and
// may download remote support.
inline constexpr std::chrono::minutes kLimiteAgente{10};

// The package's properties as the deferred actions receive them (CustomActionData).
struct Datos {
  std::string agente;    // the installed corvialtex-agent.exe
  std::string codigo;    // CODIGO: enrollment code; empty: only install or update
  std::string servidor;  // SERVIDOR: the server's URL; empty: the agent's default
  std::string soporte;   // SOPORTE: SI, NO or empty (not asked)
};

// One text that holds the four values whatever they contain: each is its length in bytes, a
// colon and its bytes.
std::string CodificarDatos(const Datos& datos);
base::Resultado<Datos> DecodificarDatos(std::string_view texto);

// The values are what the agent accepts, checked before anything runs. A message never quotes
// CODIGO: the installer's log must not hold it.
base::Error Validar(const Datos& datos);

// The arguments after the agent's path: "enroll --codigo ..." when a code is given, else
// "actualizar"; both leave their result in the file resultado. Datos must be valid.
std::vector<std::string> ArgumentosInstalar(const Datos& datos, std::string_view resultado);
// Removes what the agent registered (service, links, data) and leaves the files to msiexec.
std::vector<std::string> ArgumentosQuitar();

// The result file's text (UTF-8, maybe with a byte-order mark, lines ended by CRLF or LF):
// "OK" then the message for the log, or "ERROR" then the customer's message, which becomes the
// error. Anything else is an error that names the agent's exit code.
base::Resultado<std::string> LeerResultado(std::string_view contenido, int codigoSalida);
// The error of a command that left no result file: the last line of its standard error (the
// agent writes "Error: ..."), when there is one, and its exit code.
base::Error ErrorSinResultado(int codigoSalida, std::string_view errores);
// The agent ran out of kLimiteAgente.
base::Error ErrorTiempoAgotado();

}  // namespace instalador
