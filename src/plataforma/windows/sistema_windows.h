/*
 * Declares the Windows form of InfoSistema, which holds no state of its own; UsoCPU takes about a
 * second, as it samples the processor times twice.
 */
#pragma once

#include "plataforma/sistema.h"

namespace plataforma::windows {

class InfoSistemaWindows final : public InfoSistema {
 public:
  base::Resultado<std::string> NombreHost() override;
  std::uint64_t SegundosEncendido() override;
  base::Resultado<double> UsoCPU() override;
  base::Resultado<EstadoMemoria> Memoria() override;
  base::Resultado<std::vector<Particion>> Particiones() override;
  base::Resultado<UsoVolumen> Uso(std::string_view puntoMontaje) override;
};

}  // namespace plataforma::windows
