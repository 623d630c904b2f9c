// Facts of the running system that do not come from WMI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace plataforma {

struct EstadoMemoria {
  std::uint64_t totalBytes = 0;
  std::uint64_t disponibleBytes = 0;
  std::uint32_t cargaPorcentaje = 0;
};

struct VolumenMontado {
  std::string puntoMontaje;     // "C:\", or a folder mount point
  std::string sistemaArchivos;  // "NTFS", "FAT32", ...
  std::uint64_t totalBytes = 0;
  std::uint64_t libreBytes = 0;  // free bytes of the volume, whatever the caller's quota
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
  virtual base::Resultado<std::vector<VolumenMontado>> Volumenes() = 0;
};

}  // namespace plataforma
