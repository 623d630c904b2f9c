// What every machine-wide lock must do. Each test binary instantiates the suite with its
// implementation.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "plataforma/cerrojos.h"

namespace contratos {

// Runs the same checks on any machine-wide lock: one holder per name at a time, a timed wait that
// fails as busy, and release when the holder's object is destroyed. Each parameter brings a
// factory and a name. The fixture makes one lock source per test, and its threads share it to
// compete for a name.
struct ImplementacionCerrojos {
  const char* nombre;
  std::function<std::unique_ptr<plataforma::Cerrojos>()> nueva;
};

inline void PrintTo(const ImplementacionCerrojos& i, std::ostream* os) { *os << i.nombre; }
// GoogleTest builds test names from this, so each must be unique and use only letters, digits and
// underscores.
inline std::string NombreCerrojos(const testing::TestParamInfo<ImplementacionCerrojos>& i) { return i.param.nombre; }

class ContratoCerrojos : public testing::TestWithParam<ImplementacionCerrojos> {
 protected:
  std::unique_ptr<plataforma::Cerrojos> cerrojos_ = GetParam().nueva();
  // Another holder is another thread here: a lock is its holder's, whichever process it is in.
  base::Error tomarEnOtroHilo(const std::string& nombre, std::chrono::milliseconds espera) {
    base::Error err;
    // The result is a temporary, so a lock won here is let go before the thread ends; joining
    // first makes err safe to read.
    std::thread([&] { err = cerrojos_->Tomar(nombre, espera).error; }).join();
    return err;
  }
};

TEST_P(ContratoCerrojos, ALockIsOneHoldersAtATimeAndFreeAgainOnceLetGo) {
  {
    auto [tomado, err] = cerrojos_->Tomar("CorvialtexContratoA", std::chrono::seconds(5));
    ASSERT_FALSE(err) << err.Mensaje();
    const base::Error ocupado = tomarEnOtroHilo("CorvialtexContratoA", std::chrono::milliseconds(50));
    EXPECT_TRUE(base::Is(ocupado, plataforma::ErrCerrojoOcupado)) << ocupado.Mensaje();
    // Another name is another lock.
    EXPECT_FALSE(tomarEnOtroHilo("CorvialtexContratoB", std::chrono::milliseconds(50)));
  }
  // The block's end destroyed tomado, so 50 ms now suffices.
  EXPECT_FALSE(tomarEnOtroHilo("CorvialtexContratoA", std::chrono::milliseconds(50)));
}

TEST_P(ContratoCerrojos, AWaiterGetsTheLockWhenItsHolderLetsGo) {
  auto [tomado, err] = cerrojos_->Tomar("CorvialtexContratoC", std::chrono::seconds(5));
  ASSERT_FALSE(err) << err.Mensaje();
  base::Error errEsperando;
  bool obtuvo = false;
  std::thread esperando([&] {
    auto r = cerrojos_->Tomar("CorvialtexContratoC", std::chrono::seconds(30));
    errEsperando = r.error;
    obtuvo = r.valor != nullptr;
  });
  // Must precede the join: otherwise the waiter would use up its 30 seconds against a lock still
  // held here.
  tomado.reset();
  esperando.join();
  EXPECT_FALSE(errEsperando) << errEsperando.Mensaje();
  EXPECT_TRUE(obtuvo);
}

}  // namespace contratos
