// The configuration a process's threads share, and changes made by several processes at once:
// each process is a store of its own over the same files and the same machine-wide locks.
#include "config/compartida.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/archivos_falso.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "fakes/reloj_falso.h"
#include "support/log_capturado.h"

namespace config {
namespace {

Vinculo Cuenta(const std::string& id) {
  Vinculo v;
  v.Servidor = "https://tecnico.example/api";
  v.AgenteID = id;
  v.Token = "tok-" + id;
  return v;
}

// The change of a link's interval, as the server sets it.
Cambio Intervalo(const std::string& id, std::int64_t segundos) {
  return [id, segundos](Config& c) {
    Vinculo* v = c.Buscar(Cuenta(id));
    if (v == nullptr || v->IntervaloSegundos == segundos) return false;
    v->IntervaloSegundos = segundos;
    return true;
  };
}

struct CompartidaTest : ::testing::Test {
  CompartidaTest() {
    entorno.variables["ProgramData"] = "/datos";
    archivos.PonerDirectorio("/datos");
  }
  // Another process of the agent: the same disk and locks, a store of its own.
  Almacen OtroProceso() { return {entorno, archivos, cerrojos}; }
  std::int64_t EnDisco(const std::string& id) {
    const Config c = almacen.Cargar().valor;
    const Vinculo* v = c.Buscar(Cuenta(id));
    return v == nullptr ? -1 : v->IntervaloSegundos;
  }

  fakes::EntornoFalso entorno;
  fakes::ArchivosFalso archivos;
  fakes::CerrojosFalsos cerrojos;
  Almacen almacen{entorno, archivos, cerrojos};
  std::shared_ptr<fakes::RelojFalso> reloj = std::make_shared<fakes::RelojFalso>();
  pruebas::LogCapturado capturado{reloj, "[Taller] "};
};

// A change is made to the file as the disk has it: what another process saved after this one
// loaded its copy stays, and a change that changes nothing takes no lock and writes nothing.
TEST_F(CompartidaTest, AChangeIsMadeToTheFileAsItIsNowAndOnlyWhenItChangesSomething) {
  Config inicial;
  inicial.Agregar(Cuenta("1"));
  ASSERT_FALSE(almacen.Guardar(inicial));
  ConfigCompartida cfg(almacen, inicial);
  ASSERT_FALSE(OtroProceso().Cambiar([](Config& c) {
    c.Agregar(Cuenta("2"));
    return true;
  }));

  EXPECT_TRUE(cfg.Aplicar(Intervalo("1", 300), capturado.Log()));
  EXPECT_EQ(EnDisco("1"), 300);
  EXPECT_EQ(EnDisco("2"), 0) << "the other process's link stays";
  EXPECT_EQ(cfg.Copia().Vinculos.size(), 1U) << "the process keeps its own copy";

  const int veces = cerrojos.Veces(std::string(kCerrojoConfig));
  EXPECT_FALSE(cfg.Aplicar(Intervalo("1", 300), capturado.Log()));
  EXPECT_EQ(cerrojos.Veces(std::string(kCerrojoConfig)), veces);
  EXPECT_TRUE(capturado.Tomar().empty());
}

// Almacen::Cambiar: from the empty configuration when there is no file; nothing written when
// the lock is not had within its 30 s or the file cannot be read as a configuration.
TEST_F(CompartidaTest, ChangesAreMadeUnderTheLockOfEveryProcessOrNotAtAll) {
  const auto agregar = [](Config& c) {
    c.Agregar(Cuenta("1"));
    return true;
  };
  ASSERT_FALSE(almacen.Cambiar(agregar));
  EXPECT_EQ(EnDisco("1"), 0);
  EXPECT_EQ(cerrojos.Esperas(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)});
  EXPECT_FALSE(cerrojos.Tomado(std::string(kCerrojoConfig))) << "let go after the change";

  struct Caso {
    const char* que;
    std::function<void()> preparar;
    std::string error;
  };
  const Caso casos[] = {
      {"the lock is held elsewhere", [this] { cerrojos.Ocupar(std::string(kCerrojoConfig)); },
       "otro proceso del agente está cambiando la configuración; se esperaron 30 s y no se cambió nada: "
       "CorvialtexAgentConfig: el cerrojo sigue tomado"},
      {"the file is damaged", [this] { archivos.PonerArchivo(almacen.Ruta(), "{roto"); },
       "config dañada (/datos/Corvialtex/Agent/config.json): "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    c.preparar();
    const std::string antes = archivos.Contenido(almacen.Ruta());
    const base::Error err = almacen.Cambiar([](Config& cfg) {
      cfg.Agregar(Cuenta("2"));
      return true;
    });
    EXPECT_TRUE(err.Mensaje().starts_with(c.error)) << err.Mensaje();
    EXPECT_EQ(archivos.Contenido(almacen.Ruta()), antes);
    cerrojos.Liberar(std::string(kCerrojoConfig));
  }
}

// A change that cannot be saved is told on the log, holds for the process, and goes to the
// disk with the next change, in order.
TEST_F(CompartidaTest, AChangeThatCannotBeSavedIsLoggedAndSavedWithTheNextOne) {
  Config inicial;
  inicial.Agregar(Cuenta("1"));
  inicial.Agregar(Cuenta("2"));
  ASSERT_FALSE(almacen.Guardar(inicial));
  ConfigCompartida cfg(almacen, inicial);

  struct Fallo {
    const char* que;
    std::function<void()> fallar, reparar;
    std::string linea;
  };
  const std::string ruta = almacen.Ruta().string();
  const Fallo fallos[] = {
      {"another process holds the lock", [this] { cerrojos.Ocupar(std::string(kCerrojoConfig)); },
       [this] { cerrojos.Liberar(std::string(kCerrojoConfig)); },
       "no se pudo guardar la configuración: otro proceso del agente está cambiando la configuración; se esperaron "
       "30 s y no se cambió nada: CorvialtexAgentConfig: el cerrojo sigue tomado"},
      {"the file cannot be written", [this] { archivos.Fallar("Escribir", almacen.Ruta()); },
       [this] { archivos.NoFallar(); }, "no se pudo guardar la configuración: " + ruta + ".tmp: disco lleno"},
  };
  std::int64_t segundos = 100;
  for (const Fallo& f : fallos) {
    SCOPED_TRACE(f.que);
    f.fallar();
    segundos += 100;
    EXPECT_TRUE(cfg.Aplicar(Intervalo("1", segundos), capturado.Log()));
    EXPECT_EQ(capturado.Tomar(), std::vector<std::string>{f.linea});
    EXPECT_EQ(cfg.Copia().Vinculos[0].IntervaloSegundos, segundos);
    EXPECT_NE(EnDisco("1"), segundos);
    f.reparar();
    EXPECT_TRUE(cfg.Aplicar(Intervalo("2", segundos), capturado.Log()));
    EXPECT_TRUE(capturado.Tomar().empty());
    EXPECT_EQ(EnDisco("1"), segundos);
    EXPECT_EQ(EnDisco("2"), segundos);
  }
}

// Two processes at once, each enrolling accounts and changing their intervals: every link and
// every interval is in the file at the end.
TEST_F(CompartidaTest, TwoProcessesChangingTheFileAtOnceLoseNothing) {
  constexpr int kCambios = 40;
  auto proceso = [this](const std::string& nombre) {
    const Almacen suyo = OtroProceso();
    ConfigCompartida cfg(suyo, Config{});
    for (int i = 0; i < kCambios; ++i) {
      const std::string id = nombre + "-" + std::to_string(i);
      EXPECT_FALSE(suyo.Cambiar([id](Config& c) {
        c.Agregar(Cuenta(id));
        return true;
      }));
      // The process runs the link it enrolled; its server then sets its interval.
      cfg.Aplicar(
          [id](Config& c) {
            if (c.Buscar(Cuenta(id)) != nullptr) return false;
            c.Agregar(Cuenta(id));
            return true;
          },
          base::Log());
      EXPECT_TRUE(cfg.Aplicar(Intervalo(id, 60 + i), base::Log()));
    }
  };
  std::thread a(proceso, "a");
  std::thread b(proceso, "b");
  a.join();
  b.join();
  const Config final = almacen.Cargar().valor;
  ASSERT_EQ(final.Vinculos.size(), 2U * kCambios);
  for (const char* nombre : {"a", "b"}) {
    for (int i = 0; i < kCambios; ++i) EXPECT_EQ(EnDisco(nombre + std::string("-") + std::to_string(i)), 60 + i);
  }
}

}  // namespace
}  // namespace config
