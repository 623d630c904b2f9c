// The on-disk queue of one link: its undelivered reports, one file each, in the link's own
// directory below the queue root. Every operation returns its failures as values; none is
// done through a link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/instante.h"
#include "config/config.h"

namespace agent {

inline constexpr std::size_t kMaxCola = 50;

// The queue file name of a report taken at that instant: 20250314T093015.123456700.json.
std::string NombreArchivoCola(base::Instante tomadoEn);

// Stores one report in the link's queue (written whole or not at all) and keeps only the
// newest kMaxCola.
base::Error Encolar(const config::Almacen& almacen, const config::Vinculo& v, std::string_view json,
                    base::Instante tomadoEn);
// The queue files, full paths in ascending order (oldest first). No directory: empty.
base::Resultado<std::vector<std::filesystem::path>> ListarCola(const config::Almacen& almacen,
                                                               const config::Vinculo& v);
// The number of queued reports; 0 when the queue cannot be listed.
int EnCola(const config::Almacen& almacen, const config::Vinculo& v);
// Moves queue files of the old single-link layout into the first link's queue.
void MigrarColaVieja(const config::Almacen& almacen, const config::Config& cfg);
// Deletes a link's queue directory, unless another link of cfg uses that directory too.
base::Error BorrarCola(const config::Almacen& almacen, const config::Config& cfg, const config::Vinculo& v);

}  // namespace agent
