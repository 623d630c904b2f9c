#include "app/instalacion.h"

#include "base/ruta.h"

namespace app {

std::filesystem::path DirInstalacion(plataforma::Entorno& entorno) {
  std::string programas = entorno.Variable("ProgramFiles");
  if (programas.empty()) programas = "C:\\Program Files";
  std::filesystem::path dir = base::RutaDeUtf8(programas);
  dir /= "Corvialtex";
  dir /= "Agent";
  return dir.make_preferred().lexically_normal();
}

std::filesystem::path RutaInstalada(plataforma::Entorno& entorno) {
  return DirInstalacion(entorno) / "corvialtex-agent.exe";
}

}  // namespace app
