// Delivery on the real Windows layer, against the development server on the Linux side
// (127.0.0.1, started by CTest): WinHTTP posting gzip, and the real corvialtex-agent.exe
// "send" with one server down.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent/agente.h"
#include "base/formato.h"
#include "base/ruta.h"
#include "client/client.h"
#include "config/config.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/cerrojos_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "support/archivos.h"
#include "support/pares.h"
#include "support/servidor_dev_remoto.h"

namespace {

using pruebas::Leer;
using pruebas::Unico;

std::string Base() { return pruebas::BaseServidorDev(); }

struct ServidorDevTest : ::testing::Test {
  // The same WinHTTP client carries the control calls and, in the first test, the reports under
  // test, so a broken transport already shows in the setup.
  std::shared_ptr<plataforma::ClienteHttp> http = std::make_shared<plataforma::windows::ClienteHttpWinHttp>();

  std::string Control(const std::string& consulta) {
    return pruebas::ServidorDevRemoto(http, Base()).Control(consulta);
  }
  static std::vector<std::filesystem::path> Reportes(const std::string& id) { return pruebas::ReportesServidorDev(id); }
};

TEST_F(ServidorDevTest, WinHttpPostsAGzipReportAndReadsTheAnswer) {
  // A fresh id for each run keeps the count of reports below at exactly one, whatever the server
  // still holds from before.
  const std::string id = Unico("w");
  const std::string token = "tok-" + id;
  Control("agente?agenteId=" + id + "&token=" + token + "&intervalo=300&continuo=false");
  // The base URL ends in a slash here, and the path checked below has to come out as
  // "/api/agentes/reporte", with no doubled slash.
  const client::Client cli = client::Client::New(http, Base() + "/api/", "0.7.0");
  // The ñ takes two bytes in UTF-8, so the comparison with the stored file also covers text
  // outside ASCII.
  const std::string reporte = R"({"version":1,"tomadoEn":"2025-03-14T09:30:15Z","equipo":{"hostname":"PC-ñ"}})";
  auto [r, err] = cli.EnviarReporte(token, reporte);
  ASSERT_FALSE(err) << err.Mensaje();
  // These are the values registered for the agent above (intervalo=300, continuo=false), read back
  // from the answer.
  EXPECT_EQ(r.IntervaloSegundos, 300);
  EXPECT_EQ(r.Continuo, std::optional<bool>(false));
  // The server un-gzipped the body to the very bytes sent.
  const auto archivos = Reportes(id);
  ASSERT_EQ(archivos.size(), 1U);
  EXPECT_EQ(Leer(archivos[0]), reporte);
  const auto recibidos = nlohmann::json::parse(Control("recibidos"));
  // Taken to be the report just posted, so no other agent request may reach the server before this
  // query.
  const auto& ultimo = recibidos.back();
  EXPECT_EQ(ultimo["ruta"], "/api/agentes/reporte");
  EXPECT_EQ(ultimo["cabeceras"]["Content-Encoding"], "gzip");
  EXPECT_EQ(ultimo["cabeceras"]["Content-Type"], "application/json");
  EXPECT_EQ(ultimo["cabeceras"]["User-Agent"], "corvialtex-agent/0.7.0");
  EXPECT_EQ(ultimo["cabeceras"]["Authorization"], "Bearer " + token);

  Control("revocar?token=" + token);
  // Client, token and body are unchanged; the revocation alone has to turn the success into
  // ErrRevocado.
  auto [r2, err2] = cli.EnviarReporte(token, reporte);
  EXPECT_TRUE(base::Is(err2, client::ErrRevocado)) << err2.Mensaje();
}

TEST_F(ServidorDevTest, SendWithOneServerDownKeepsItsReportAndDeliversItFirstNextTime) {
  plataforma::windows::EntornoWindows entorno;
  plataforma::windows::ArchivosWindows archivos;
  plataforma::windows::CerrojosWindows cerrojos;
  const config::Almacen almacen(entorno, archivos, cerrojos);
  // The store is the one the separate agent process reads, so links left by an earlier test would
  // be sent to as well.
  ASSERT_FALSE(almacen.Borrar());

  const std::string vivo = Unico("v");
  const std::string caido = Unico("c");
  // The port stays closed for the first run and is opened under the same number for the second.
  const std::string libre = Control("libre");
  Control("agente?agenteId=" + vivo + "&token=tok-" + vivo);
  Control("agente?agenteId=" + caido + "&token=tok-" + caido);
  config::Config cfg;
  // The order matters: the link that is down becomes Vinculos[0] and the live one Vinculos[1].
  // With the failing link first, the run also shows that its error does not keep the next one from
  // being served.
  for (const auto& [id, url, empresa] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {caido, "http://127.0.0.1:" + libre + "/api", "Servicio Caído"}, {vivo, Base() + "/api", ""}}) {
    config::Vinculo v;
    v.Servidor = url;
    v.AgenteID = id;
    v.Token = "tok-" + id;
    v.Empresa = empresa;
    cfg.Agregar(v);
  }
  ASSERT_FALSE(almacen.Guardar(cfg));

  plataforma::windows::ProcesosWindows procesos;
  const plataforma::PedidoProceso send{CORVIALTEX_EXE, {"send"}, std::chrono::minutes(2), true};
  auto [r1, e1] = procesos.Ejecutar(send);
  ASSERT_FALSE(e1) << e1.Mensaje();
  // One failed link out of two is enough for exit code 1, though the live server did get its
  // report.
  EXPECT_EQ(r1.codigoSalida, 1);
  EXPECT_TRUE(r1.errores.starts_with("Error: Servicio Caído: enviar (1 en cola): ")) << r1.errores;
  // Both tokens begin with "tok-", so this one search shows that neither leaks into the error
  // text.
  EXPECT_EQ(r1.errores.find("tok-"), std::string::npos);
  EXPECT_EQ(r1.salida.find("Reporte enviado"), std::string::npos);
  EXPECT_EQ(Reportes(vivo).size(), 1U);
  EXPECT_EQ(agent::EnCola(almacen, cfg.Vinculos[0]), 1);
  EXPECT_EQ(agent::EnCola(almacen, cfg.Vinculos[1]), 0);

  // The server comes up; the next "send" delivers the waiting report before the new one.
  Control("escuchar?puerto=" + libre);
  auto [r2, e2] = procesos.Ejecutar(send);
  ASSERT_FALSE(e2) << e2.Mensaje();
  EXPECT_EQ(r2.codigoSalida, 0) << r2.errores;
  EXPECT_EQ(r2.salida, "Reporte enviado a 2 servicio(s) técnico(s).\n");
  EXPECT_EQ(r2.errores, "");
  const auto entregados = Reportes(caido);
  // One report waiting from the first run plus the new one of the second.
  ASSERT_EQ(entregados.size(), 2U);
  const auto primero = nlohmann::json::parse(Leer(entregados[0]));
  const auto segundo = nlohmann::json::parse(Leer(entregados[1]));
  // The stamps are compared as text, which follows time as long as both have the same fixed-width
  // form; equal stamps would fail.
  EXPECT_LT(primero["tomadoEn"].get<std::string>(), segundo["tomadoEn"].get<std::string>());
  EXPECT_EQ(agent::EnCola(almacen, cfg.Vinculos[0]), 0);
  // One from each run: the retry for the other link did not send the first report here twice.
  EXPECT_EQ(Reportes(vivo).size(), 2U);
  EXPECT_FALSE(almacen.Borrar());
}

}  // namespace
