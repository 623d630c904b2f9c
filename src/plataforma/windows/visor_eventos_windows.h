#pragma once

#include "plataforma/registro.h"
#include "plataforma/visor_eventos.h"

namespace plataforma::windows {

// The event log's service. A source is registered in the registry given; each event opens
// the source, writes and closes it again: the service writes a handful in its whole run.
class VisorEventosWindows final : public VisorEventos {
 public:
  explicit VisorEventosWindows(Registro& registro) : registro_(registro) {}
  base::Error RegistrarFuente(std::string_view fuente, std::string_view archivoMensajes) override;
  base::Error QuitarFuente(std::string_view fuente) override;
  base::Error Escribir(std::string_view fuente, TipoEvento tipo, std::uint32_t id, std::string_view texto) override;

 private:
  Registro& registro_;
};

}  // namespace plataforma::windows
