// The setup wizard (the executable started with no argument) on a PC of fakes, answered
// through a scripted console, enrolling against the development server over loopback HTTP.
#include "app/asistente.h"

#include <gtest/gtest.h>

#include "app/instalacion.h"
#include "app/servicio.h"
#include "app/soporte.h"
#include "base/ajustes_compilacion.h"
#include "equipo_con_agente.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"
#include "support/textos_agente.h"

namespace app {
namespace {

using Lineas = std::vector<std::string>;
using plataforma::EstadoServicio;

const std::string& kBanner = pruebas::kBannerAsistente;
const std::string kPromptCodigo = "Código de vinculación (lo da el técnico): ";
const std::string kPausa = "\nPresiona Enter para salir...";

class AsistenteTest : public ::testing::Test, protected pruebas::EquipoConAgente {
 protected:
  AsistenteTest() {
    EXPECT_FALSE(servidor.Iniciar());
    p.servidorPorDefecto = servidor.Url();
    consola.administrador = true;
    entorno.ejecutable = "/descargas/corvialtex-agent.exe";
    archivos.PonerArchivo(entorno.ejecutable, "agente");
    servidor.AgregarCodigo("ABC-123", "Servicio Uno");
  }
  std::string Aviso() { return "(servidor de PRUEBAS: " + servidor.Url() + ")\n\n"; }
  void Correr(Lineas entrada) {
    consola.entrada.assign(entrada.begin(), entrada.end());
    ASSERT_EQ(Principal(p, Lineas{}), 0);
    EXPECT_EQ(consola.errores, "");
  }
  config::Config Cargada() {
    auto [cfg, err] = config::Almacen(entorno, archivos, cerrojos).Cargar();
    EXPECT_FALSE(err) << err.Mensaje();
    return cfg;
  }
  // Two links: one of this server's, enrolled on 2023-11-14 (the fake clock's day), asked
  // before; one on the production API from the old single-link file, never asked.
  void Vincular() {
    config::Config cfg;
    config::Vinculo a;
    a.Servidor = servidor.Url() + "/";
    a.AgenteID = "7";
    a.Token = "t7";
    a.Empresa = "Servicio Uno";
    a.VinculadoEn = reloj->Ahora();
    a.SoporteRemoto = false;
    config::Vinculo b;
    b.Servidor = std::string(base::ajustes::kApiProduccion);
    b.AgenteID = "8";
    b.Token = "t8";
    cfg.Agregar(a);
    cfg.Agregar(b);
    ASSERT_FALSE(config::Almacen(entorno, archivos, cerrojos).Guardar(cfg));
  }
  std::string Menu() {
    return kBanner + Aviso() +
           "Este equipo ya está vinculado con:\n"
           "  - Servicio Uno (desde 14/11/2023)\n"
           "  - servicio técnico 8 [PRODUCCIÓN]\n"
           "\n"
           "  1) Actualizar el agente a la versión 0.7.0\n"
           "  2) Agregar OTRO servicio técnico (necesita su código)\n"
           "  3) Soporte remoto: autorizar o quitar\n"
           "\n"
           "Elige 1, 2 o 3 [1]: ";
  }
  plataforma::DefinicionServicio Def() { return NuevoServicio(RutaInstalada(entorno)); }

  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "reportes", std::chrono::milliseconds(200)}};
};

TEST_F(AsistenteTest, WithoutRightsItAsksWindowsToStartItElevated) {
  consola.administrador = false;
  Correr({});
  EXPECT_EQ(consola.relanzadoCon, std::vector<Lineas>{Lineas{}});
  EXPECT_EQ(consola.salida, "") << "the elevated copy takes over";

  consola.falloRelanzar = base::NewError("ShellExecuteExW(runas): el usuario canceló (código 1223)");
  Correr({});
  EXPECT_EQ(consola.salida, "Hace falta aceptar el permiso de administrador para instalar el agente.\n" + kPausa);
  EXPECT_TRUE(servidor.Recibidos().empty());
}

// The first run on a PC: an empty answer and a refused code use up two attempts; the third
// enrolls, with the consent question, and the window waits for Enter.
TEST_F(AsistenteTest, FirstEnrollmentTranscript) {
  Correr({"", "no-existe", "  abc-123 ", "n"});
  EXPECT_EQ(consola.salida, kBanner + Aviso() + kPromptCodigo + kPromptCodigo +
                                "\n"
                                "Leyendo el equipo...\n"
                                "Vinculando PC-PRUEBA ( )...\n"
                                "\n"
                                "No se pudo vincular: código inválido o vencido: genera uno nuevo en Corvialtex\n"
                                "\n" +
                                kPromptCodigo +
                                "\n"
                                "Leyendo el equipo...\n"
                                "Vinculando PC-PRUEBA ( )...\n" +
                                pruebas::PreguntaSoporte("Servicio Uno", "n") +
                                "No autorizado: solo monitoreo.\n"
                                "Instalando el servicio...\n"
                                "Listo: el equipo quedó vinculado con Servicio Uno y el servicio está corriendo.\n"
                                "Instalado en /pf/Corvialtex/Agent\n"
                                "\n"
                                "Listo. Ya puedes cerrar esta ventana.\n" +
                                kPausa);
  const config::Config cfg = Cargada();
  ASSERT_EQ(cfg.Vinculos.size(), 1U);
  EXPECT_EQ(cfg.Vinculos[0].SoporteRemoto, std::optional<bool>(false));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);
}

TEST_F(AsistenteTest, ThreeEmptyCodesEndWithOnlyThePause) {
  p.servidorPorDefecto = std::string(base::ajustes::kApiProduccion);  // no test-server notice
  Correr({"", " ", "\t"});
  EXPECT_EQ(consola.salida, kBanner + kPromptCodigo + kPromptCodigo + kPromptCodigo + kPausa);
}

// Started by a script or a remote-management tool with its input at end, the wizard has no one
// to answer: wherever the input ends (the code, the menu, a consent question) nothing changes,
// neither config.json nor the service, and it fails saying to use "enroll".
TEST_F(AsistenteTest, WithNoOneToAnswerNothingChanges) {
  const struct {
    bool vinculado;
    Lineas entrada;
  } casos[] = {{false, {}}, {false, {""}}, {true, {}}, {true, {""}}, {true, {"3", "s"}}, {true, {"2"}}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::PrintToString(c.entrada));
    consola.salida.clear();
    consola.errores.clear();
    (void)archivos.Borrar(config::Almacen(entorno, archivos, cerrojos).Ruta());
    if (c.vinculado) Vincular();
    adm.Poner(Def(), EstadoServicio::Corriendo);
    (void)adm.Llamadas();
    const std::string antes =
        c.vinculado ? archivos.Contenido(config::Almacen(entorno, archivos, cerrojos).Ruta()) : "";
    consola.entrada.assign(c.entrada.begin(), c.entrada.end());
    EXPECT_EQ(Principal(p, Lineas{}), 1);
    EXPECT_EQ(consola.errores, "Error: " + ErrSinRespuesta.Mensaje() + "\n");
    EXPECT_NE(consola.errores.find("corvialtex-agent enroll --codigo"), std::string::npos);
    EXPECT_FALSE(consola.salida.ends_with(kPausa)) << "no one to press Enter either";
    EXPECT_EQ(adm.Llamadas(), Lineas{}) << "the service is not touched";
    if (c.vinculado) {
      EXPECT_EQ(archivos.Contenido(config::Almacen(entorno, archivos, cerrojos).Ruta()), antes);
    } else {
      EXPECT_EQ(archivos.TipoDe(config::Almacen(entorno, archivos, cerrojos).Ruta()),
                plataforma::TipoEntrada::NoExiste);
    }
  }
}

// At the menu, Enter (or anything but 2 and 3) updates, asking only the links never asked;
// 3 asks every link; 2 goes to the code prompt to add another account.
TEST_F(AsistenteTest, TheLinkedPCsMenu) {
  Vincular();
  adm.Poner(Def(), EstadoServicio::Corriendo);
  Correr({"", "n"});
  EXPECT_EQ(consola.salida, Menu() + pruebas::PreguntaSoporte("servicio técnico 8", "n") +
                                "No autorizado: solo monitoreo.\n"
                                "\n"
                                "Listo: agente actualizado y corriendo.\n" +
                                kPausa);
  config::Config cfg = Cargada();
  EXPECT_EQ(cfg.Vinculos[0].SoporteRemoto, std::optional<bool>(false));
  EXPECT_EQ(cfg.Vinculos[1].SoporteRemoto, std::optional<bool>(false));
  EXPECT_EQ(adm.Ver("CorvialtexAgent")->estado, EstadoServicio::Corriendo);

  consola.salida.clear();
  Correr({"3", "", "n"});
  EXPECT_EQ(consola.salida, Menu() + pruebas::PreguntaSoporte("Servicio Uno", "n") +
                                "No autorizado: solo monitoreo.\n" +
                                pruebas::PreguntaSoporte("servicio técnico 8", "n") +
                                "No autorizado: solo monitoreo.\n"
                                "\n"
                                "Listo: agente actualizado y corriendo.\n" +
                                kPausa);
  EXPECT_EQ(Cargada().ConSoporte(), 0);

  consola.salida.clear();
  Correr({" 2 ", "", "", ""});
  EXPECT_EQ(consola.salida, Menu() + "\n" + kPromptCodigo + kPromptCodigo + kPromptCodigo + kPausa);
}

// The questions are asked while the service runs; what it saved as it stopped (a link
// revoked meanwhile) stays, and the answers go to the same accounts.
TEST_F(AsistenteTest, TheUpdateKeepsWhatTheServiceSavedAsItStopped) {
  Vincular();
  adm.Poner(Def(), EstadoServicio::Corriendo);
  adm.alDetener = [this] {
    config::Config cfg = Cargada();
    cfg.Quitar(cfg.Vinculos[0]);
    ASSERT_FALSE(config::Almacen(entorno, archivos, cerrojos).Guardar(cfg));
  };
  Correr({"3", "s", "n"});
  const config::Config cfg = Cargada();
  ASSERT_EQ(cfg.Vinculos.size(), 1U);
  EXPECT_EQ(cfg.Vinculos[0].AgenteID, "8");
  EXPECT_EQ(cfg.Vinculos[0].SoporteRemoto, std::optional<bool>(false));
}

TEST_F(AsistenteTest, ADamagedConfigurationShowsNoMenuAndEveryEnrollmentFails) {
  archivos.PonerDirectorio("/datos/Corvialtex");
  archivos.PonerDirectorio("/datos/Corvialtex/Agent");
  archivos.PonerArchivo(config::Almacen(entorno, archivos, cerrojos).Ruta(), "{roto");
  Correr({"ABC-123", "ABC-123", "ABC-123"});
  EXPECT_TRUE(consola.salida.starts_with(kBanner + Aviso() + kPromptCodigo)) << consola.salida;
  std::size_t fallos = 0;
  for (std::size_t i = consola.salida.find("No se pudo vincular: config dañada ("); i != std::string::npos;
       i = consola.salida.find("No se pudo vincular: config dañada (", i + 1)) {
    ++fallos;
  }
  EXPECT_EQ(fallos, 3U) << consola.salida;
}

}  // namespace
}  // namespace app
