// agent.log, the service's log in the data directory, kept to a bounded size: a server that
// answers errors for a month must not fill the disk. Beside it, what administrators look for in
// the Windows Application log: the service's start, its stop, a link revoked, an error that
// stops it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/log.h"
#include "config/config.h"
#include "plataforma/archivos.h"
#include "plataforma/visor_eventos.h"

namespace app {

// agent.log larger than this moves to agent.log.1, at start and as soon as a line takes it
// past this size, and a new one is begun.
inline constexpr std::size_t kTopeLog = 1048576;
// Older generations kept: agent.log.1 (the newest) to agent.log.3; the oldest goes.
inline constexpr int kGeneracionesLog = 3;

// The log in dirDatos. A log that cannot be opened discards what it is given; a rotation that
// fails leaves the file growing, and is tried again after some more lines.
base::Log AbrirLog(plataforma::Archivos& archivos, const std::filesystem::path& dirDatos,
                   std::shared_ptr<const base::Reloj> reloj);

// The agent's source in the Application log: the service's name (kNombreServicio). Its messages
// are the installed executable's message table (recursos/eventos.mc).
inline constexpr const char* kFuenteEventos = "CorvialtexAgent";
// The messages of that table, one per kind of event; each shows the event's one text.
inline constexpr std::uint32_t kEventoIniciado = 1;
inline constexpr std::uint32_t kEventoDetenido = 2;
inline constexpr std::uint32_t kEventoRevocado = 3;
inline constexpr std::uint32_t kEventoFallo = 4;

// What the service writes to the Application log. Never a token, a code or a report: the
// version, how many links, a link's shown name, an error's text. A write that fails is said
// once in the log given (agent.log) and otherwise ignored: the event log never stops the
// service. Safe to use from several threads.
class EventosAgente {
 public:
  EventosAgente(plataforma::VisorEventos& visor, base::Log log) : visor_(visor), log_(std::move(log)) {}
  void Iniciado(std::string_view version, std::size_t vinculos);
  void Detenido();
  void Revocado(const config::Vinculo& v);
  // An error that stops the service or one of its links.
  void Fallo(const base::Error& err);

 private:
  void escribir(plataforma::TipoEvento tipo, std::uint32_t id, std::string_view texto);

  plataforma::VisorEventos& visor_;
  const base::Log log_;
  std::atomic<bool> dichoFallo_{false};
};

}  // namespace app
