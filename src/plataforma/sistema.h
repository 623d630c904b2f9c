// Facts of the running system that do not come from WMI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plataforma {

struct EstadoMemoria {
  std::uint64_t totalBytes = 0;
  std::uint64_t disponibleBytes = 0;
  std::uint32_t cargaPorcentaje = 0;
};

// A mounted volume: its mount point ("C:" for a drive letter, the folder's path for a
// volume mounted in a folder) and its file-system name (empty when Windows reports none).
struct Particion {
  std::string puntoMontaje;
  std::string sistemaArchivos;  // "NTFS", "FAT32", "CDFS", ...
};

struct UsoVolumen {
  std::uint64_t totalBytes = 0;
  std::uint64_t libreBytes = 0;  // free bytes of the volume, whatever the caller's quota
  double usoPorcentaje = 0;      // (total - free) / total * 100
};

class InfoSistema {
 public:
  virtual ~InfoSistema() = default;
  // The computer's physical DNS host name.
  virtual base::Resultado<std::string> NombreHost() = 0;
  virtual std::uint64_t SegundosEncendido() = 0;
  // Processor busy percentage measured over one second (blocks that long).
  virtual base::Resultado<double> UsoCPU() = 0;
  virtual base::Resultado<EstadoMemoria> Memoria() = 0;
  // Every mounted volume, once per mount point. May return volumes together with an error.
  virtual base::Resultado<std::vector<Particion>> Particiones() = 0;
  virtual base::Resultado<UsoVolumen> Uso(std::string_view puntoMontaje) = 0;
};

}  // namespace plataforma
