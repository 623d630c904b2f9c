#pragma once

#include "plataforma/sistema.h"

namespace fakes {

// Answers with whatever the test put in its fields.
class InfoSistemaFalsa final : public plataforma::InfoSistema {
 public:
  base::Resultado<std::string> NombreHost() override { return {nombreHost, errorNombreHost}; }
  std::uint64_t SegundosEncendido() override { return segundosEncendido; }
  base::Resultado<double> UsoCPU() override { return {usoCPU, errorCPU}; }
  base::Resultado<plataforma::EstadoMemoria> Memoria() override { return {memoria, errorMemoria}; }
  base::Resultado<std::vector<plataforma::VolumenMontado>> Volumenes() override { return {volumenes, errorVolumenes}; }

  std::string nombreHost = "PC-PRUEBA";
  base::Error errorNombreHost;
  std::uint64_t segundosEncendido = 0;
  double usoCPU = 0;
  base::Error errorCPU;
  plataforma::EstadoMemoria memoria;
  base::Error errorMemoria;
  std::vector<plataforma::VolumenMontado> volumenes;
  base::Error errorVolumenes;
};

}  // namespace fakes
