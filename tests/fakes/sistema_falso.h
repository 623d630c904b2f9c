/*
 * Hands each query its value and its error from public fields, both together, so a value still
 * comes back beside an error that a test has set. Nothing is locked, so the fields must not be
 * changed while another thread is asking.
 */
#pragma once

#include <map>
#include <string>

#include "base/formato.h"
#include "plataforma/sistema.h"

namespace fakes {

// Answers with whatever the test put in its fields.
class InfoSistemaFalsa final : public plataforma::InfoSistema {
 public:
  base::Resultado<std::string> NombreHost() override { return {nombreHost, errorNombreHost}; }
  std::uint64_t SegundosEncendido() override { return segundosEncendido; }
  base::Resultado<double> UsoCPU() override {
    // Counts failed samples too, as it runs before errorCPU is looked at.
    ++muestrasCPU;
    return {usoCPU, errorCPU};
  }
  base::Resultado<plataforma::EstadoMemoria> Memoria() override { return {memoria, errorMemoria}; }
  base::Resultado<std::vector<plataforma::Particion>> Particiones() override { return {particiones, errorParticiones}; }
  // A mount point without an entry in usos fails.
  base::Resultado<plataforma::UsoVolumen> Uso(std::string_view puntoMontaje) override {
    // usos is independent of particiones: listing a partition there does not give it a usage, so a
    // test that wants one must fill both.
    auto it = usos.find(std::string(puntoMontaje));
    if (it == usos.end()) return {{}, base::Errorf("GetDiskFreeSpaceExW %s: no está listo", puntoMontaje)};
    return {it->second, {}};
  }

  std::string nombreHost = "PC-PRUEBA";
  base::Error errorNombreHost;
  std::uint64_t segundosEncendido = 0;
  double usoCPU = 0;
  base::Error errorCPU;
  int muestrasCPU = 0;
  plataforma::EstadoMemoria memoria;
  base::Error errorMemoria;
  std::vector<plataforma::Particion> particiones;
  base::Error errorParticiones;
  std::map<std::string, plataforma::UsoVolumen> usos;
};

}  // namespace fakes
