// What the agent relies on of the service manager for its own service: a service that does
// not exist is recognisable as such, installing one that exists gives it the definition
// again, a start returns once the service runs in a process of its own (one that stops while
// starting is no start), a stop returns once the service has stopped, and a removed service
// is gone. Each test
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
  // One whose program stops while it starts.
  std::function<plataforma::DefinicionServicio(const std::string& nombre)> queNoArranca;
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

  EXPECT_EQ(adm_->Proceso(def_).valor, 0U) << "no process before it starts";

  ASSERT_FALSE(adm_->Iniciar(def_));
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  auto [pid, errPid] = adm_->Proceso(def_);
  EXPECT_FALSE(errPid) << errPid.Mensaje();
  EXPECT_NE(pid, 0U);
  const base::Error parar = adm_->Detener(def_, std::chrono::seconds(30));
  ASSERT_FALSE(parar) << parar.Mensaje();
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Detenido);
  EXPECT_FALSE(adm_->Detener(def_, std::chrono::seconds(1))) << "a stopped service stops at once";
  EXPECT_EQ(adm_->Proceso(def_).valor, 0U);

  ASSERT_FALSE(adm_->Desinstalar(def_));
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::NoInstalado);
}

// Installed again over itself, or over a registration that has another name shown and
// another start type, it stays one service that starts and stops as this definition says.
TEST_P(ContratoAdministradorServicios, InstallingAgainRepairsTheRegistration) {
  plataforma::DefinicionServicio otra = def_;
  otra.nombreVisible += " (anterior)";
  otra.inicioAutomatico = false;
  otra.reiniciarAlFallar = !def_.reiniciarAlFallar;
  ASSERT_FALSE(adm_->Instalar(otra));
  const base::Error reparar = adm_->Instalar(def_);
  ASSERT_FALSE(reparar) << reparar.Mensaje();
  EXPECT_FALSE(adm_->Instalar(def_)) << "installing what is there changes nothing and is no failure";
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Detenido);
  const base::Error iniciar = adm_->Iniciar(def_);
  ASSERT_FALSE(iniciar) << iniciar.Mensaje();
  EXPECT_FALSE(adm_->Detener(def_, std::chrono::seconds(30)));
}

// A start whose program gives up while it starts fails, naming the exit code, and leaves the
// service stopped.
TEST_P(ContratoAdministradorServicios, AServiceThatStopsWhileStartingIsNoStart) {
  def_ = GetParam().queNoArranca(def_.nombre);
  ASSERT_FALSE(adm_->Instalar(def_));
  const base::Error iniciar = adm_->Iniciar(def_);
  ASSERT_TRUE(iniciar);
  EXPECT_NE(iniciar.Mensaje().find("se detuvo al arrancar (código de salida 1)"), std::string::npos)
      << iniciar.Mensaje();
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Detenido);
  EXPECT_EQ(adm_->Proceso(def_).valor, 0U);
}

}  // namespace contratos
