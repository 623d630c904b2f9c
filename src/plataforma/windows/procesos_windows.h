#pragma once

#include "plataforma/procesos.h"

namespace plataforma::windows {

// Children run without a window; their standard output and error come back through pipes,
// read while the child runs so that a talkative child never blocks on a full pipe. Once the
// child has ended, what it wrote is read and the streams are let go even if a process it
// started still holds them open.
class ProcesosWindows final : public Procesos {
 public:
  base::Resultado<ResultadoProceso> Ejecutar(const PedidoProceso& pedido) override;
  base::Error IniciarDesacoplado(const PedidoProceso& pedido) override;
  // QueryFullProcessImageNameW: the kernel's record of the image file, in its Win32 form.
  base::Resultado<std::filesystem::path> RutaImagen(std::uint32_t pid) override;
};

}  // namespace plataforma::windows
