// What every VisorEventos must do: the registration the viewer reads (the source's key in the
// Application log, the program that holds its messages, the kinds of event it writes), its
// removal, and events of every kind written. The events themselves cannot be read back here
// (Wine keeps none): each implementation's own tests look at them where they can. Each test
// binary instantiates the suite with its implementation over its registry.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "plataforma/registro.h"
#include "plataforma/visor_eventos.h"

namespace contratos {

struct VisorYRegistro {
  std::unique_ptr<plataforma::Registro> registro;
  std::unique_ptr<plataforma::VisorEventos> visor;  // registers in *registro
};

struct ImplementacionVisorEventos {
  const char* nombre;
  std::function<VisorYRegistro()> nueva;
};

inline void PrintTo(const ImplementacionVisorEventos& i, std::ostream* os) { *os << i.nombre; }
inline std::string NombreVisorEventos(const testing::TestParamInfo<ImplementacionVisorEventos>& i) {
  return i.param.nombre;
}

class ContratoVisorEventos : public testing::TestWithParam<ImplementacionVisorEventos> {
 protected:
  static constexpr const char* kFuente = "CorvialtexContrato";
  static constexpr const char* kArchivo = "C:\\Program Files\\Corvialtex\\Agent ñ\\corvialtex-agent.exe";
  void SetUp() override {
    impl_ = GetParam().nueva();
    ASSERT_FALSE(impl_.registro->BorrarArbol(plataforma::ClaveFuenteEventos(kFuente)));
  }
  void TearDown() override {
    if (impl_.registro) EXPECT_FALSE(impl_.registro->BorrarArbol(plataforma::ClaveFuenteEventos(kFuente)));
  }
  plataforma::Registro& registro() { return *impl_.registro; }
  plataforma::VisorEventos& visor() { return *impl_.visor; }

  VisorYRegistro impl_;
};

TEST_P(ContratoVisorEventos, ASourceIsRegisteredWithItsMessagesAndRemovedWhole) {
  const std::string clave = plataforma::ClaveFuenteEventos(kFuente);
  EXPECT_EQ(clave, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\CorvialtexContrato");
  ASSERT_FALSE(visor().RegistrarFuente(kFuente, "C:\\antes\\corvialtex-agent.exe"));
  // A repair over the registration: the program moved.
  ASSERT_FALSE(visor().RegistrarFuente(kFuente, kArchivo));
  EXPECT_EQ(registro().LeerTexto(clave, "EventMessageFile").valor, kArchivo);
  EXPECT_EQ(registro().LeerDword(clave, "TypesSupported").valor, 7U);

  ASSERT_FALSE(visor().QuitarFuente(kFuente));
  EXPECT_TRUE(registro().Valores(clave).valor.empty());
  EXPECT_FALSE(registro().LeerTexto(clave, "EventMessageFile").valor.has_value());
  EXPECT_FALSE(visor().QuitarFuente(kFuente)) << "a source not registered is no error";
}

// A source's name is one key below the Application log: none that would reach another key.
TEST_P(ContratoVisorEventos, ASourceNameThatIsNotOneKeyIsRefused) {
  for (const std::string fuente : {"", "CorvialtexContrato\\Hija", "..\\System"}) {
    SCOPED_TRACE(fuente);
    EXPECT_TRUE(visor().RegistrarFuente(fuente, kArchivo));
    EXPECT_TRUE(visor().QuitarFuente(fuente));
  }
  EXPECT_TRUE(registro().Subclaves(plataforma::ClaveFuenteEventos(kFuente)).valor.empty());
  EXPECT_FALSE(registro()
                   .LeerTexto("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", "EventMessageFile")
                   .valor.has_value());
}

TEST_P(ContratoVisorEventos, EveryKindOfEventIsWritten) {
  ASSERT_FALSE(visor().RegistrarFuente(kFuente, kArchivo));
  const struct {
    plataforma::TipoEvento tipo;
    std::uint32_t id;
    std::string texto;
  } casos[] = {{plataforma::TipoEvento::Informacion, 1, "Agente iniciado: 2 vínculo(s)."},
               {plataforma::TipoEvento::Advertencia, 3, "Taller Núñez desvinculó este equipo."},
               {plataforma::TipoEvento::Error, 4, "no arranca: config.json dañado\r\nsegunda línea"},
               {plataforma::TipoEvento::Informacion, 2, ""}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    const base::Error err = visor().Escribir(kFuente, c.tipo, c.id, c.texto);
    EXPECT_FALSE(err) << err.Mensaje();
  }
}

}  // namespace contratos
