// The "send" command: one report to every link, now.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/agente.h"
#include "app/comandos.h"
#include "config/config.h"
#include "equipo_con_agente.h"
#include "fakes/consola_falsa.h"
#include "fakes/entorno_falso.h"
#include "fakes/reloj_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "servidor_dev.h"
#include "support/archivos.h"
#include "support/dir_temporal.h"

namespace app {
namespace {

using pruebas::Leer;

// Unlike the other commands' fixtures, this one keeps configuration and queued reports in real
// files under a temporary ProgramData. The members' order matters: almacen takes its locks from
// equipo, and plataforma is wired to entorno, archivos and reloj, so those must be declared first.
struct EnviarTest : ::testing::Test {
  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "recibidos", std::chrono::milliseconds(100)}};
  fakes::EntornoFalso entorno;
  plataforma::posix::ArchivosPosix archivos;
  // The rest of the PC: its WMI has nothing prepared, so the report goes out with its
  // sections' error lines.
  pruebas::EquipoConAgente equipo;
  config::Almacen almacen{entorno, archivos, equipo.cerrojos};
  std::shared_ptr<fakes::RelojFalso> reloj = std::make_shared<fakes::RelojFalso>();
  fakes::ConsolaFalsa& consola = equipo.consola;
  Plataforma plataforma = equipo.PlataformaCon(entorno, archivos, reloj);

  void SetUp() override {
    ASSERT_FALSE(servidor.Iniciar());
    entorno.variables["ProgramData"] = tmp.ruta().string();
    consola.administrador = true;
  }
  // Writes both halves of a link: the entry in the configuration and the agent with the same token
  // on servidor. Loading first lets repeated calls add up. The agent is registered on servidor
  // whatever the url says, so a test that uses another server must register it there itself.
  void Vincular(const std::string& id, const std::string& url, const std::string& empresa = "") {
    auto [cfg, err] = almacen.Cargar();
    // The first link finds no configuration yet.
    ASSERT_TRUE(!err || base::Is(err, config::ErrNoVinculado)) << err.Mensaje();
    config::Vinculo v;
    v.Servidor = url;
    v.AgenteID = id;
    v.Token = "tok-" + id;
    v.Empresa = empresa;
    cfg.Agregar(v);
    ASSERT_FALSE(almacen.Guardar(cfg));
    servidor.AgregarAgente({id, v.Token, "", 0, std::nullopt, false, {}});
  }
  // The extra word goes along in every run, so these tests also show that "send" ignores it.
  int Correr() {
    const std::vector<std::string> args = {"send", "sobra"};
    return Principal(plataforma, args);
  }
};

TEST_F(EnviarTest, RefusedWithoutAnAdministratorConsoleBeforeReadingAnything) {
  consola.administrador = false;
  EXPECT_EQ(Correr(), 1);
  EXPECT_EQ(consola.errores,
            "Error: este comando necesita una consola de administrador (clic derecho → Ejecutar como "
            "administrador)\n");
  EXPECT_EQ(consola.salida, "");
  // Even the data folder is absent: the command stopped before creating anything on disk.
  EXPECT_FALSE(std::filesystem::exists(almacen.Dir()));
}

TEST_F(EnviarTest, WithoutLinksNothingIsSent) {
  EXPECT_EQ(Correr(), 1);
  EXPECT_EQ(consola.errores, "Error: el agente no está vinculado: corre `corvialtex-agent enroll`\n");
  EXPECT_EQ(consola.salida, "");
  EXPECT_TRUE(servidor.Recibidos().empty());
}

TEST_F(EnviarTest, SendsToEveryLinkAndSaysSo) {
  Vincular("1", servidor.Url());
  // Both links lead to the same server, one with a trailing slash; their agent IDs keep them
  // apart, so each gets its own report.
  Vincular("2", servidor.Url() + "/");
  EXPECT_EQ(Correr(), 0) << consola.errores;
  EXPECT_EQ(consola.salida, "Reporte enviado a 2 servicio(s) técnico(s).\n");
  EXPECT_EQ(consola.errores, "");
  EXPECT_EQ(servidor.Reportes("1").size(), 1U);
  EXPECT_EQ(servidor.Reportes("2").size(), 1U);
}

TEST_F(EnviarTest, OneServerDownFailsTheCommandAndItsReportWaitsForTheNextSend) {
  // Started and stopped at once to obtain a port where nothing answers, which the later server can
  // take again.
  servidor_dev::Servidor segundo({0, tmp.ruta() / "recibidos2", std::chrono::milliseconds(100)});
  ASSERT_FALSE(segundo.Iniciar());
  const int puerto = segundo.Puerto();
  const std::string url = segundo.Url();
  segundo.Detener();
  Vincular("1", url, "Caído");
  Vincular("2", servidor.Url(), "Vivo");
  servidor.Forzar("reporte", {422, "", {}, 1});  // the live one refuses its report: a log line on stdout

  // The two failures go different ways: the unreachable server fails the command and leaves its
  // report queued, while the 422 is only logged on standard output under the link's name. The
  // success line must not appear.
  EXPECT_EQ(Correr(), 1);
  EXPECT_TRUE(consola.errores.starts_with("Error: Caído: enviar (1 en cola): ")) << consola.errores;
  EXPECT_EQ(consola.errores.find("tok-"), std::string::npos);
  EXPECT_TRUE(consola.salida.starts_with("[Vivo] ")) << consola.salida;
  EXPECT_NE(consola.salida.find(": el servidor rechazó el reporte (422)\n"), std::string::npos);
  EXPECT_EQ(consola.salida.find("Reporte enviado"), std::string::npos);
  EXPECT_EQ(agent::EnCola(almacen, almacen.Cargar().valor.Vinculos[0]), 1);

  // The same port makes the URL saved in the link valid again. The agent has to be added here
  // because Vincular registered it only on servidor.
  servidor_dev::Servidor vuelve({puerto, tmp.ruta() / "recibidos2", std::chrono::milliseconds(100)});
  ASSERT_FALSE(vuelve.Iniciar());
  vuelve.AgregarAgente({"1", "tok-1", "", 0, std::nullopt, false, {}});
  consola.salida.clear();
  consola.errores.clear();
  // With the clock moved on, the two deliveries can be told apart: the first still carries
  // 22:13:20, the time it was taken, so it is the queued report and not a new one dated at least
  // fifteen minutes later.
  reloj->Avanzar(std::chrono::minutes(15));
  EXPECT_EQ(Correr(), 0) << consola.errores;
  EXPECT_EQ(consola.salida, "Reporte enviado a 2 servicio(s) técnico(s).\n");
  const auto entregados = vuelve.Reportes("1");
  ASSERT_EQ(entregados.size(), 2U);
  EXPECT_NE(Leer(entregados[0]).find("\"tomadoEn\":\"2023-11-14T22:13:20Z\""), std::string::npos);
  EXPECT_EQ(agent::EnCola(almacen, almacen.Cargar().valor.Vinculos[0]), 0);
}

// What a token looks like; no piece of it may reach the console, whose output stream is
// also this command's log.
constexpr std::string_view kSecreto = "S3CR3T-7f3a9c0e5b2d";

// Looks for short pieces instead of the whole token, so a message that quotes only part of it is
// caught as well.
void SinSecreto(const std::string& flujo) {
  std::istringstream lineas(flujo);
  for (std::string linea; std::getline(lineas, linea);) {
    for (const std::string_view trozo : {"S3CR", "3T-7", "7f3a", "9c0e", "5b2d"}) {
      EXPECT_EQ(linea.find(trozo), std::string::npos) << linea;
    }
  }
}

TEST_F(EnviarTest, ADamagedConfigurationNeverShowsItsTokens) {
  const std::string inicio = R"({"vinculos": [{"servidor": "https://s/api", "agenteId": "9", "token": ")";
  // Offsets count from zero. The opening text is 71 bytes and S3CR3T-7f3a adds 11, so the unclosed
  // text ends at 82. The bad escape is reported at the q, 83, and \xe9 at the byte after it, also
  // 83, where its sequence breaks. The wrongly typed value starts at 105. The literal is split
  // after \xe9 because the hex digits that follow would otherwise join the escape.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {inicio + "S3CR3T-7f3a", "texto sin comillas de cierre (byte 82)"},
      {inicio + "S3CR3T-7f3a\\q9c0e5b2d\"}]}", "escape no válido (byte 83)"},
      {inicio + "S3CR3T-7f3a\xe9"
                "9c0e5b2d\"}]}",
       "UTF-8 no válido (byte 83)"},
      {inicio + "S3CR3T-7f3a9c0e5b2d\", \"continuo\": \"S3CR3T\"}]}",
       R"(el campo "continuo" no es un booleano sino un texto (byte 105))"},
  };
  for (const auto& [contenido, falla] : casos) {
    std::filesystem::create_directories(almacen.Dir());
    // Written directly, not through almacen, so that the malformed bytes reach the disk exactly as
    // listed.
    std::ofstream(almacen.Ruta(), std::ios::binary) << contenido;
    consola.salida.clear();
    consola.errores.clear();
    EXPECT_EQ(Correr(), 1);
    EXPECT_EQ(consola.errores, "Error: config dañada (" + almacen.Ruta().string() + "): json: " + falla + "\n");
    EXPECT_EQ(consola.salida, "");
    SinSecreto(consola.errores);
  }
  EXPECT_TRUE(servidor.Recibidos().empty());
}

TEST_F(EnviarTest, ADamagedAnswerNeverShowsTheTokenItCarries) {
  Vincular("1", servidor.Url(), "Ramos");
  // Here 11 bytes precede the secret, so its 11 characters end at 22. \xff can't begin a UTF-8
  // character and is reported at its own offset, 22, not at the next byte as \xe9 is. The value of
  // "continuo" starts at 13.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {R"({"token": "S3CR3T-7f3a)", "texto sin comillas de cierre (byte 22)"},
      {"{\"token\": \"S3CR3T-7f3a\xff\"}", "UTF-8 no válido (byte 22)"},
      {R"({"continuo": "S3CR3T-7f3a9c0e5b2d"})", R"(el campo "continuo" no es un booleano sino un texto (byte 13))"},
  };
  for (const auto& [cuerpo, falla] : casos) {
    // The status is 200, so the failure comes from reading the body alone.
    servidor.Forzar("reporte", {200, cuerpo, {}, 1});
    consola.salida.clear();
    consola.errores.clear();
    reloj->Avanzar(std::chrono::minutes(1));
    EXPECT_EQ(Correr(), 1);
    // The two checks leave out the queue count between them, and pin only the link's name and the
    // reason.
    EXPECT_TRUE(consola.errores.starts_with("Error: Ramos: enviar (")) << consola.errores;
    EXPECT_TRUE(consola.errores.ends_with("): respuesta inválida del servidor: json: " + falla + "\n"))
        << consola.errores;
    SinSecreto(consola.salida);
    SinSecreto(consola.errores);
  }
}

}  // namespace
}  // namespace app
