// Enrollment: this PC linked with one technical-service account through the code its
// technician generated ("enroll", and the wizard's code dialogue), and the list of links for
// installer programs ("vinculos").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/comandos.h"
#include "base/error.h"

namespace app {

// The consent an installer passes with --soporte-remoto: "s", "si", "sí", "true" grant it,
// "n", "no", "false" refuse it (any letter case, nothing trimmed); anything else leaves it
// unasked.
std::optional<bool> ConsentimientoDe(std::string_view valor);

// The enrollment flow: reads the PC, sends the report with the code to the server, stores the
// new link (replacing an older one of the same account), makes remote support ready, installs
// and (re)starts the service. With preguntar (the wizard) the consent question is asked on
// the console. Returns the text for an installer's result file. A failure before the link is
// saved leaves the service as it was found.
base::Resultado<std::string> VincularConCodigo(Plataforma& p, std::string_view codigo, std::string_view servidor,
                                               bool preguntar, std::optional<bool> consentimiento);

// "enroll --codigo XXXX [--beta | --servidor URL] [--soporte-remoto si|no] [--resultado ARCHIVO]".
base::Error Vincular(Plataforma& p, std::span<const std::string> argumentos);
// "vinculos [--resultado ARCHIVO]": one "<name>\t<consent>\r\n" line per link.
base::Error ListarVinculos(Plataforma& p, std::span<const std::string> argumentos);

}  // namespace app
