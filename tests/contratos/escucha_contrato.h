// The run of a link against the development server over real loopback HTTP, on the platform's
// own HTTP client: the long poll's scripted answers (a panel request, mode and interval, a
// remote-support request with its remaining time, a 404, a 401) with time on a fake clock,
// and a stop in the middle of a held poll on the real clock. Each test binary instantiates
// the suite with its HTTP client, its files and the server's address; the server is driven
// through its /control/ calls, as from another process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/agente.h"
#include "base/formato.h"
#include "config/compartida.h"
#include "config/config.h"
#include "fakes/aleatorio_fijo.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/operaciones_falsas.h"
#include "fakes/reloj_falso.h"
#include "plataforma/archivos.h"
#include "plataforma/entorno.h"
#include "plataforma/http.h"
#include "support/hasta.h"
#include "support/log_capturado.h"
#include "support/pares.h"
#include "support/servidor_dev_remoto.h"

namespace contratos {

struct ImplementacionEscucha {
  std::function<std::shared_ptr<plataforma::ClienteHttp>()> http;
  std::function<std::string()> base;  // the development server, without "/api"
  // Where the link keeps its queue.
  std::function<std::unique_ptr<plataforma::Entorno>()> entorno;
  std::function<std::unique_ptr<plataforma::Archivos>()> archivos;
};
// GoogleTest's messages show this, not the value's bytes.
inline void PrintTo(const ImplementacionEscucha&, std::ostream* os) { *os << "escucha"; }

class ContratoEscucha : public testing::TestWithParam<ImplementacionEscucha> {
 protected:
  using Lineas = std::vector<std::string>;

  void SetUp() override {
    http_ = GetParam().http();
    base_ = GetParam().base();
    entorno_ = GetParam().entorno();
    archivos_ = GetParam().archivos();
    almacen_ = std::make_unique<config::Almacen>(*entorno_, *archivos_, cerrojos_);
    id_ = pruebas::Unico("escucha");
    token_ = "tok-" + id_;
    Control("agente?agenteId=" + id_ + "&token=" + token_ + "&continuo=false");
  }
  void TearDown() override {
    parar_.request_stop();
    if (corrida_.joinable()) corrida_.join();
    if (bucle_.joinable()) bucle_.join();
    // The tasks see the same stop; the link's objects must outlive them.
    Hasta([this] { return !agente_ || agente_->TareasVivas() == 0; });
    if (v_) (void)plataforma::BorrarArbol(*archivos_, almacen_->DirCola(*v_));
  }

  std::string Control(const std::string& consulta) {
    return pruebas::ServidorDevRemoto(http_, base_).Control(consulta);
  }
  // The next answer to this link's long poll.
  void Responder(std::string_view json, int estado = 200) {
    pruebas::ServidorDevRemoto(http_, base_).Pedido(token_, json, estado);
  }
  // What the server received from this link on a call (its path ends so), bodies in order.
  std::vector<std::string> Recibido(std::string_view llamada) {
    std::vector<std::string> cuerpos;
    for (const auto& r : nlohmann::json::parse(Control("recibidos"))) {
      if (r["ruta"].get<std::string>().ends_with(llamada) && r["cabeceras"]["Authorization"] == "Bearer " + token_) {
        cuerpos.push_back(r["cuerpo"]);
      }
    }
    return cuerpos;
  }
  // Waits for what the link does on its own threads in real time. The guard keeps a broken
  // run from hanging the test binary.
  static bool Hasta(const std::function<bool()>& hecho,
                    std::chrono::steady_clock::duration guarda = std::chrono::minutes(1)) {
    return pruebas::Hasta(hecho, guarda);
  }

  // The link, running on the given clock, with consent for remote support when a controller
  // is given.
  void Correr(std::shared_ptr<const base::Reloj> reloj, std::shared_ptr<remoto::Controlador> ctrl = nullptr) {
    v_.emplace();
    v_->Servidor = base_ + "/api";
    v_->AgenteID = id_;
    v_->Token = token_;
    v_->Empresa = "Taller";
    v_->Continuo = false;
    v_->SoporteRemoto = ctrl != nullptr;
    config::Config cfg;
    cfg.Agregar(*v_);
    cfg_ = std::make_shared<config::ConfigCompartida>(*almacen_, cfg);
    capturado_ = std::make_unique<pruebas::LogCapturado>(reloj, "[Taller] ");
    const agent::Dependencias deps{*almacen_, http_,
                                   [](std::string_view, std::stop_token) {
                                     collector::Reporte r;
                                     r.Equipo.Hostname = "PC-TALLER";
                                     return r;
                                   },
                                   reloj, std::make_shared<fakes::AleatorioFijo>()};
    agente_ = agent::Agente::Nuevo(deps, *v_, cfg_, std::move(ctrl), "0.7.0", capturado_->Log());
    corrida_ = std::jthread([this, a = agente_, t = parar_.get_token()] { resultado_ = a->Correr(t); });
  }
  std::int64_t Intervalo() { return cfg_->Copia().Vinculos.at(0).IntervaloSegundos; }
  // The changes the link saved (each under the lock of every process).
  int Guardados() const { return cerrojos_.Veces(std::string(config::kCerrojoConfig)); }

  std::shared_ptr<plataforma::ClienteHttp> http_;
  std::string base_;
  std::unique_ptr<plataforma::Entorno> entorno_;
  std::unique_ptr<plataforma::Archivos> archivos_;
  fakes::CerrojosFalsos cerrojos_;  // the lock is not what this suite is about
  std::unique_ptr<config::Almacen> almacen_;
  std::string id_;
  std::string token_;
  std::optional<config::Vinculo> v_;
  std::shared_ptr<config::ConfigCompartida> cfg_;
  std::unique_ptr<pruebas::LogCapturado> capturado_;
  std::shared_ptr<agent::Agente> agente_;
  std::stop_source parar_;
  std::jthread corrida_;
  std::jthread bucle_;  // the remote-support controller's loop, when there is one
  base::Error resultado_;
};

// One answer after the other, each waited for in what the server then receives or in the
// link's state. Time moves on the fake clock only where a rule needs it: the second between
// the starts of two polls, the support window of 600 s, the 600 s pause after a 404 and the
// 120 s interval the server set.
TEST_P(ContratoEscucha, TheLongPollsScriptedAnswersOverRealHttp) {
  auto reloj = std::make_shared<fakes::RelojFalso>();
  auto ops = std::make_shared<fakes::OperacionesFalsas>();
  ops->instalado = true;
  auto ctrl = remoto::Controlador::NuevoCon(ops, false, 1, nullptr, base::Log(), reloj);
  ops->ctrl = ctrl;
  bucle_ = std::jthread([ctrl, t = parar_.get_token()] { ctrl->Correr(t); });
  Correr(reloj, ctrl);
  // Once the link has done what an answer asked, the next poll starts a second after the last.
  const auto siguiente = [&] {
    ASSERT_TRUE(reloj->EsperarParados(4)) << "the run's three tasks and the controller at rest";
    reloj->Avanzar(std::chrono::seconds(1));
  };
  const std::string inactivo = R"({"permitido":true,"estado":"INACTIVO","version":"1.4.9"})";
  ASSERT_TRUE(Hasta([&] { return Recibido("/agentes/soporte-remoto") == Lineas{inactivo}; }));

  Responder(R"({"reportar": true, "continuo": false})");
  ASSERT_TRUE(Hasta([&] { return Recibido("/agentes/reporte").size() == 1; }))
      << testing::PrintToString(capturado_->Tomar());
  EXPECT_NE(Recibido("/agentes/reporte")[0].find(R"("hostname":"PC-TALLER")"), std::string::npos);
  siguiente();

  Responder(R"({"reportar": false, "continuo": false, "intervaloSegundos": 120})");
  ASSERT_TRUE(Hasta([&] { return Intervalo() == 120; }));
  EXPECT_EQ(Guardados(), 1);
  siguiente();

  Responder(R"({"continuo": false, "soporteRemoto": {"host": "rd.example", "key": "clave", "restanteSegundos": 600}})");
  const std::string activo = R"({"permitido":true,"estado":"ACTIVO","id":"123456789","version":"1.4.9"})";
  ASSERT_TRUE(Hasta([&] { return Recibido("/agentes/soporte-remoto").size() == 2; }));
  EXPECT_EQ(Recibido("/agentes/soporte-remoto")[1], activo);
  siguiente();
  // The window closes on the controller's next beat after its 600 s.
  reloj->Avanzar(std::chrono::seconds(630));
  ASSERT_TRUE(Hasta([&] { return Recibido("/agentes/soporte-remoto").size() == 3; }));
  EXPECT_EQ(Recibido("/agentes/soporte-remoto")[2], inactivo);

  // A 404: the listener pauses 600 s on the clock, and the periodic reports begin, every
  // 120 s from the periodic task's last wake-up (630 s).
  Responder("no hay pedidos", 404);
  ASSERT_TRUE(reloj->EsperarParados(4)) << "the run's three tasks and the controller at rest";
  reloj->Avanzar(std::chrono::seconds(120));
  ASSERT_TRUE(Hasta([&] { return Recibido("/agentes/reporte").size() == 2; }));

  // A 401 at the poll after the pause ends the run as a revocation.
  Responder("token revocado", 401);
  reloj->Avanzar(std::chrono::seconds(480));
  corrida_.join();
  EXPECT_TRUE(base::Is(resultado_, client::ErrRevocado)) << resultado_.Mensaje();
  EXPECT_TRUE(Hasta([&] { return agente_->TareasVivas() == 0; }));
  EXPECT_EQ(capturado_->Tomar(), (Lineas{"pedido de datos desde el panel", "modo: a pedido",
                                         "el servidor no atiende pedidos: reporta cada intervalo"}));
}

// A stop while the server holds the long poll for two minutes: the run returns and every task
// ends. The guard is a third of the client's own 60 s limit on a poll, so a poll that was not
// cancelled cannot end in time.
TEST_P(ContratoEscucha, AStopEndsEveryTaskOfTheLinkItsHeldLongPollIncluded) {
  Control("forzar?llamada=pedido&estado=200&cuerpo=%7B%7D&demora=120000&veces=1");
  Correr(std::make_shared<base::RelojSistema>());
  ASSERT_TRUE(Hasta(
      [&] { return Recibido("/agentes/pedido").size() == 1 && Recibido("/agentes/soporte-remoto").size() == 1; }));
  const auto inicio = std::chrono::steady_clock::now();
  parar_.request_stop();
  corrida_.join();
  ASSERT_TRUE(Hasta([&] { return agente_->TareasVivas() == 0; }, std::chrono::seconds(20)));
  EXPECT_FALSE(resultado_);
  RecordProperty(
      "ms_hasta_quieto",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count()));
  Control("liberar?llamada=pedido");
}

}  // namespace contratos
