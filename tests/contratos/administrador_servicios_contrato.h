// What the agent relies on of the service manager for its own service: a service that does
// not exist is recognisable as such, installing twice fails, a started service is running,
// a stop returns once the service has stopped, and a removed service is gone. Each test
// binary instantiates the suite with its manager and a definition of a service that can
// really run there.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "plataforma/servicios.h"
#include "support/pares.h"

namespace contratos {

struct ImplementacionAdministrador {
  std::function<std::unique_ptr<plataforma::AdministradorServicios>()> nuevo;
  // A service that can run, under the given name.
  std::function<plataforma::DefinicionServicio(const std::string& nombre)> definicion;
};
// GoogleTest's messages show this, not the value's bytes.
inline void PrintTo(const ImplementacionAdministrador&, std::ostream* os) { *os << "administrador"; }

class ContratoAdministradorServicios : public testing::TestWithParam<ImplementacionAdministrador> {
 protected:
  void SetUp() override {
    adm_ = GetParam().nuevo();
    def_ = GetParam().definicion(pruebas::Unico("CorvialtexPrueba"));
  }
  void TearDown() override {
    (void)adm_->Detener(def_, std::chrono::seconds(30));
    (void)adm_->Desinstalar(def_);
  }
  plataforma::EstadoServicio Estado() {
    auto [estado, err] = adm_->Estado(def_);
    EXPECT_FALSE(err) << err.Mensaje();
    return estado;
  }

  std::unique_ptr<plataforma::AdministradorServicios> adm_;
  plataforma::DefinicionServicio def_;
};

TEST_P(ContratoAdministradorServicios, AServiceThatDoesNotExistIsRecognisedAsNotInstalled) {
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::NoInstalado);
  const base::Error quitar = adm_->Desinstalar(def_);
  EXPECT_TRUE(base::Is(quitar, plataforma::ErrServicioNoInstalado)) << quitar.Mensaje();
  EXPECT_NE(quitar.Mensaje().find("not installed"), std::string::npos) << quitar.Mensaje();
  EXPECT_TRUE(base::Is(adm_->Iniciar(def_), plataforma::ErrServicioNoInstalado));
  EXPECT_TRUE(base::Is(adm_->Detener(def_, std::chrono::seconds(1)), plataforma::ErrServicioNoInstalado));
}

TEST_P(ContratoAdministradorServicios, InstalledStartedStoppedAndRemoved) {
  const base::Error instalar = adm_->Instalar(def_);
  ASSERT_FALSE(instalar) << instalar.Mensaje();
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Detenido);
  EXPECT_TRUE(adm_->Instalar(def_)) << "it exists already";

  ASSERT_FALSE(adm_->Iniciar(def_));
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  const base::Error parar = adm_->Detener(def_, std::chrono::seconds(30));
  ASSERT_FALSE(parar) << parar.Mensaje();
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Detenido);
  EXPECT_FALSE(adm_->Detener(def_, std::chrono::seconds(1))) << "a stopped service stops at once";

  ASSERT_FALSE(adm_->Desinstalar(def_));
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::NoInstalado);
}

}  // namespace contratos
