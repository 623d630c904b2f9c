/*
 * Adds and removes an event source's registration through whichever Registro the caller passes.
 * Both operations check the name before they build the key, so a refused name never reaches the
 * registry.
 */
#include "plataforma/visor_eventos.h"

#include "base/formato.h"

namespace plataforma {
namespace {

base::Error nombreFuenteValido(std::string_view fuente) {
  if (fuente.empty()) return base::Errorf("fuente de eventos sin nombre");
  // Anything else would name a key below another one, or another log's.
  if (fuente.find('\\') != std::string_view::npos)
    return base::Errorf("fuente de eventos %q: el nombre lleva una barra invertida", fuente);
  return {};
}

}  // namespace

std::string ClaveFuenteEventos(std::string_view fuente) {
  return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + std::string(fuente);
}

base::Error RegistrarFuenteEn(Registro& registro, std::string_view fuente, std::string_view archivoMensajes) {
  if (base::Error e = nombreFuenteValido(fuente)) return e;
  const std::string clave = ClaveFuenteEventos(fuente);
  if (base::Error e = registro.EscribirTexto(clave, kValorArchivoMensajes, archivoMensajes)) return e;
  return registro.EscribirDword(clave, kValorTiposAdmitidos, kTiposAdmitidos);
}

base::Error QuitarFuenteDe(Registro& registro, std::string_view fuente) {
  // The deletion below takes a whole subtree, so this check must come first: an empty name would
  // leave the path at the Application log's own key, with the sources under it.
  if (base::Error e = nombreFuenteValido(fuente)) return e;
  return registro.BorrarArbol(ClaveFuenteEventos(fuente));
}

}  // namespace plataforma
