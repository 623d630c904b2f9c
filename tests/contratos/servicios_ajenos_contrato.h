// What every ServiciosAjenos must do, as the service manager does it: the host tests' fake is
// held to the same cases as the Windows implementation under Wine. Each test binary
// instantiates the suite with its implementation and the way it creates and deletes a test
// service.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "plataforma/servicios.h"
#include "plataforma/servicios_ajenos.h"

namespace contratos {

struct ImplementacionServicios {
  std::function<std::unique_ptr<plataforma::ServiciosAjenos>()> nueva;
  // Creates a stopped service of that name with that start type, delayed when asked and
  // supported.
  std::function<void(plataforma::ServiciosAjenos&, const std::string& nombre, plataforma::InicioServicio,
                     bool retrasado)>
      crear;
  // Stops it if it runs, and deletes it.
  std::function<void(plataforma::ServiciosAjenos&, const std::string& nombre)> borrar;
  bool admiteRetraso = true;  // the system keeps a delayed automatic start (Wine's does not)
};

inline void PrintTo(const ImplementacionServicios&, std::ostream* os) { *os << "servicios"; }

class ContratoServiciosAjenos : public testing::TestWithParam<ImplementacionServicios> {
 protected:
  static constexpr const char* kNombre = "CorvialtexContrato";
  void SetUp() override {
    servicios_ = GetParam().nueva();
    GetParam().borrar(*servicios_, kNombre);
  }
  void TearDown() override { GetParam().borrar(*servicios_, kNombre); }

  std::unique_ptr<plataforma::ServicioAjeno> Abrir() {
    auto [conexion, err] = servicios_->Conectar();
    EXPECT_FALSE(err) << err.Mensaje();
    if (err) return nullptr;
    auto [servicio, errAbrir] = conexion->Abrir(kNombre);
    EXPECT_FALSE(errAbrir) << errAbrir.Mensaje();
    return std::move(servicio);
  }
  // Queries the state until it is the wanted one; the guard keeps a broken service from
  // hanging the test.
  static bool Llega(plataforma::ServicioAjeno& s, plataforma::MarchaServicio deseada) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limite) {
      auto [marcha, err] = s.Marcha();
      if (!err && marcha == deseada) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::unique_ptr<plataforma::ServiciosAjenos> servicios_;
};

TEST_P(ContratoServiciosAjenos, AMissingServiceIsToldApartWhenOpened) {
  auto [conexion, err] = servicios_->Conectar();
  ASSERT_FALSE(err) << err.Mensaje();
  auto [servicio, errAbrir] = conexion->Abrir(kNombre);
  EXPECT_EQ(servicio, nullptr);
  EXPECT_TRUE(base::Is(errAbrir, plataforma::ErrServicioNoInstalado)) << errAbrir.Mensaje();
  EXPECT_NE(errAbrir.Mensaje().find(kNombre), std::string::npos) << "the error names the service";
}

// Automatic and delayed becomes manual without the delay; manual again changes nothing.
TEST_P(ContratoServiciosAjenos, TheStartTypeChangesAndTheDelayGoes) {
  GetParam().crear(*servicios_, kNombre, plataforma::InicioServicio::Automatico, true);
  auto servicio = Abrir();
  ASSERT_NE(servicio, nullptr);
  auto [antes, err] = servicio->Configuracion();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(antes.inicio, plataforma::InicioServicio::Automatico);
  EXPECT_EQ(antes.retrasado, GetParam().admiteRetraso);

  for (int vez = 0; vez < 2; ++vez) {
    ASSERT_FALSE(servicio->PonerInicio(plataforma::InicioServicio::Manual));
    auto [despues, err2] = servicio->Configuracion();
    ASSERT_FALSE(err2) << err2.Mensaje();
    EXPECT_EQ(despues.inicio, plataforma::InicioServicio::Manual);
    EXPECT_FALSE(despues.retrasado);
  }
}

// A start of a running service is no error; a stop control of a stopped one is.
TEST_P(ContratoServiciosAjenos, StartsAndStops) {
  GetParam().crear(*servicios_, kNombre, plataforma::InicioServicio::Manual, false);
  auto servicio = Abrir();
  ASSERT_NE(servicio, nullptr);
  EXPECT_EQ(servicio->Marcha().valor, plataforma::MarchaServicio::Detenido);
  const base::Error parado = servicio->Parar();
  EXPECT_TRUE(parado);
  EXPECT_NE(parado.Mensaje().find(kNombre), std::string::npos) << parado.Mensaje();

  ASSERT_FALSE(servicio->Arrancar());
  ASSERT_TRUE(Llega(*servicio, plataforma::MarchaServicio::Corriendo));
  EXPECT_FALSE(servicio->Arrancar()) << "already running";
  ASSERT_FALSE(servicio->Parar());
  EXPECT_TRUE(Llega(*servicio, plataforma::MarchaServicio::Detenido));
}

}  // namespace contratos
