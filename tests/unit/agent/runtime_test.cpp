// The run of a link on the fake clock: the periodic reports and their first wait, the modes,
// the long poll's answers and back-offs, the spacing of on-demand reports, remote-support
// requests and state, revocation and cancellation. The long poll is a stand-in that parks on
// the same clock until the test answers; the state goes over loopback HTTP to the
// development server. Time moves only once every task of the link is at rest.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "agent/agente.h"
#include "fakes/aleatorio_fijo.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "fakes/operaciones_falsas.h"
#include "fakes/reloj_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"
#include "support/http_prueba.h"
#include "support/log_capturado.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using client::RespuestaPedido;

// The long poll: each call takes the next scripted answer, or parks on the clock until the
// test gives one or the stop comes.
class PedidosGuionados {
 public:
  explicit PedidosGuionados(std::shared_ptr<fakes::RelojFalso> reloj) : reloj_(std::move(reloj)) {}
  base::Resultado<RespuestaPedido> Esperar(std::stop_token token) {
    for (;;) {
      {
        const std::lock_guard lock(mu_);
        if (!respuestas_.empty()) {
          auto r = std::move(respuestas_.front());
          respuestas_.pop_front();
          llamadas_.push_back(reloj_->Monotono());
          return r;
        }
      }
      if (reloj_->Esperar(token, base::kSinLimite, &hay_) == base::FinEspera::Detenida) {
        return {{}, base::NewError("cancelado")};
      }
    }
  }
  void Responder(base::Resultado<RespuestaPedido> r) {
    {
      const std::lock_guard lock(mu_);
      respuestas_.push_back(std::move(r));
    }
    hay_.Levantar();
  }
  std::vector<base::Duracion> Llamadas() {
    const std::lock_guard lock(mu_);
    return llamadas_;
  }

 private:
  std::shared_ptr<fakes::RelojFalso> reloj_;
  std::mutex mu_;
  std::deque<base::Resultado<RespuestaPedido>> respuestas_;
  std::vector<base::Duracion> llamadas_;
  base::Senal hay_{base::Senal::Modo::SeConsume};
};

base::Resultado<RespuestaPedido> Respuesta(bool continuo, std::int64_t intervalo = 0, bool reportar = false) {
  RespuestaPedido r;
  r.Continuo = continuo;
  r.IntervaloSegundos = intervalo;
  r.Reportar = reportar;
  return {r, {}};
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entorno.variables["ProgramData"] = tmp.ruta().string();
    ASSERT_FALSE(servidor.Iniciar());
  }
  void TearDown() override { Detener(); }

  // A link of the development server; the run starts with its tasks at rest.
  void Arrancar(bool continuo, std::int64_t intervalo = 0, std::optional<bool> soporte = std::nullopt,
                std::shared_ptr<remoto::Controlador> ctrl = nullptr, std::size_t otrasEsperas = 0) {
    config::Vinculo v;
    v.Servidor = servidor.Url();
    v.AgenteID = "41";
    v.Token = "tok-41";
    v.Empresa = "Taller";
    v.Continuo = continuo;
    v.IntervaloSegundos = intervalo;
    v.SoporteRemoto = soporte;
    servidor.AgregarAgente({"41", "tok-41", "Taller", 0, std::nullopt, false, {}});
    config::Config inicial;
    inicial.Agregar(v);
    ASSERT_FALSE(almacen.Guardar(inicial));
    cfg = std::make_shared<config::ConfigCompartida>(almacen, inicial);
    agente = Agente::Nuevo(deps, v, cfg, std::move(ctrl), "0.7.0", capturado.Log());
    agente->Sustituir([p = pedidos](std::stop_token t, std::string_view) { return p->Esperar(std::move(t)); },
                      [this](std::stop_token) {
                        const std::lock_guard lock(muReportes);
                        reportes.push_back(reloj->Monotono());
                        return errorReporte;
                      });
    corrida = std::jthread([this, a = agente, t = parar.get_token()] { resultado = a->Correr(t); });
    esperas = 3 + otrasEsperas;  // the run's three tasks
    Quieto();
  }
  void Detener() {
    parar.request_stop();
    if (corrida.joinable()) corrida.join();
  }
  void Quieto() {
    ASSERT_TRUE(reloj->EsperarParados(esperas)) << "the link's tasks never came to rest: " << reloj->Parados();
  }
  // Moves time to t (from the start of the run) a wait at a time, letting each task run.
  void HastaSegundo(std::int64_t t) {
    reloj->AvanzarHasta(std::chrono::seconds(t), [this] { Quieto(); });
  }
  void Responder(base::Resultado<RespuestaPedido> r) {
    pedidos->Responder(std::move(r));
    Quieto();
  }
  // A fresh clock and long poll for the next case of a table.
  void Reiniciar() {
    Detener();
    reloj = std::make_shared<fakes::RelojFalso>();
    deps.reloj = reloj;
    pedidos = std::make_shared<PedidosGuionados>(reloj);
    parar = std::stop_source();
    const std::lock_guard lock(muReportes);
    reportes.clear();
  }
  std::vector<std::int64_t> SegundosDeReportes() {
    const std::lock_guard lock(muReportes);
    std::vector<std::int64_t> s;
    for (base::Duracion d : reportes) s.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    return s;
  }
  std::vector<std::string> Lineas() { return capturado.Tomar(); }

  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "recibidos", std::chrono::milliseconds(100)}};
  fakes::EntornoFalso entorno;
  plataforma::posix::ArchivosPosix archivos;
  fakes::CerrojosFalsos cerrojos;
  config::Almacen almacen{entorno, archivos, cerrojos};
  std::shared_ptr<fakes::RelojFalso> reloj = std::make_shared<fakes::RelojFalso>();
  Dependencias deps{almacen, pruebas::NuevoHttp(), nullptr, reloj, std::make_shared<fakes::AleatorioFijo>()};
  std::shared_ptr<PedidosGuionados> pedidos = std::make_shared<PedidosGuionados>(reloj);
  pruebas::LogCapturado capturado{reloj, "[Taller] "};
  std::shared_ptr<config::ConfigCompartida> cfg;
  // The changes saved since the run began (each under the lock of every process).
  int Guardados() const { return cerrojos.Veces(std::string(config::kCerrojoConfig)) - 1; }
  std::mutex muReportes;
  std::vector<base::Duracion> reportes;
  base::Error errorReporte;
  std::shared_ptr<Agente> agente;
  std::stop_source parar;
  std::jthread corrida;
  base::Error resultado;
  std::size_t esperas = 4;
};

// The first report after the jitter (12 s here), then one interval after each report.
TEST_F(RuntimeTest, AContinuousLinkReportsAfterItsFirstWaitThenEveryInterval) {
  struct Caso {
    std::int64_t guardado;
    std::int64_t intervalo;
  };
  for (const Caso c : {Caso{0, 900}, Caso{30, 60}, Caso{-5, 60}, Caso{3600, 3600}}) {
    SCOPED_TRACE(c.guardado);
    Reiniciar();
    Arrancar(true, c.guardado);
    HastaSegundo(12 + 2 * c.intervalo);
    EXPECT_EQ(SegundosDeReportes(), (std::vector<std::int64_t>{12, 12 + c.intervalo, 12 + 2 * c.intervalo}));
    Detener();
  }
}

// On demand: silent until a 404 to the long poll, which is logged once however many follow;
// then a report every interval, and the poll again 600 s after each 404.
TEST_F(RuntimeTest, AnOnDemandLinkReportsOnItsIntervalOnlyOnceTheServerOffersNoRequests) {
  Arrancar(false, 60);
  HastaSegundo(200);
  EXPECT_EQ(SegundosDeReportes(), std::vector<std::int64_t>{});
  Responder({{}, client::ErrSinPedidos});
  EXPECT_EQ(Lineas(), std::vector<std::string>{"el servidor no atiende pedidos: reporta cada intervalo"});
  HastaSegundo(800);
  Responder({{}, client::ErrSinPedidos});  // the poll at 800 s
  HastaSegundo(1400);
  EXPECT_EQ(pedidos->Llamadas(), (std::vector<base::Duracion>{200s, 800s}));
  EXPECT_EQ(Lineas(), std::vector<std::string>{});
  EXPECT_EQ(SegundosDeReportes().front(), 252);  // the periodic loop's wake-up after the 404
  EXPECT_EQ(SegundosDeReportes().size(), 20U);   // every 60 s up to 1392 s
}

// The long poll's answer sets the mode and interval: saved and logged when something changed;
// a link that just became continuous reports at once.
TEST_F(RuntimeTest, AnAnswerAppliesModeAndIntervalAndReportsWhenTheLinkJustBecameContinuous) {
  Arrancar(false, 900);
  Responder(Respuesta(true));
  EXPECT_EQ(SegundosDeReportes(), std::vector<std::int64_t>{0});
  EXPECT_EQ(Lineas(), std::vector<std::string>{"modo: continuo"}) << "no panel request line";
  EXPECT_EQ(Guardados(), 1);
  HastaSegundo(1);
  Responder(Respuesta(true));  // already continuous: nothing
  EXPECT_EQ(SegundosDeReportes().size(), 1U);
  EXPECT_EQ(Guardados(), 1);
  HastaSegundo(2);
  Responder(Respuesta(false, 300));  // an answer without "continuo" is on demand
  EXPECT_EQ(Lineas(), std::vector<std::string>{"modo: a pedido"});
  EXPECT_EQ(Guardados(), 2);
  for (const config::Config& c : {cfg->Copia(), almacen.Cargar().valor}) {
    ASSERT_EQ(c.Vinculos.size(), 1U);
    EXPECT_FALSE(c.Vinculos[0].Continuo);
    EXPECT_EQ(c.Vinculos[0].IntervaloSegundos, 300);
  }
  HastaSegundo(3);
  // A 404 made the link report on its interval; the next answer takes that back without a
  // save, and a continuous answer then counts as a switch again.
  Responder({{}, client::ErrSinPedidos});
  (void)Lineas();
  HastaSegundo(600);
  Responder(Respuesta(false));
  EXPECT_EQ(Guardados(), 2);
  EXPECT_EQ(Lineas(), std::vector<std::string>{});
}

TEST_F(RuntimeTest, PanelRequestsReportAtOnceButAtMostOneStartEvery30Seconds) {
  Arrancar(false);
  HastaSegundo(100);
  Responder(Respuesta(false, 0, true));
  HastaSegundo(110);
  Responder(Respuesta(false, 0, true));  // 10 s later: waits 20 s
  EXPECT_EQ(SegundosDeReportes(), std::vector<std::int64_t>{100});
  HastaSegundo(130);
  EXPECT_EQ(SegundosDeReportes(), (std::vector<std::int64_t>{100, 130}));
  EXPECT_EQ(Lineas(), (std::vector<std::string>{"pedido de datos desde el panel", "pedido de datos desde el panel"}));
  EXPECT_EQ(pedidos->Llamadas().back(), 110s);

  // A stop during the spacing wait ends the listener without the report.
  Responder(Respuesta(false, 0, true));
  HastaSegundo(140);
  Detener();
  EXPECT_EQ(SegundosDeReportes(), (std::vector<std::int64_t>{100, 130}));
  EXPECT_FALSE(resultado);
}

// A server that answers every poll at once is asked at most once a second; one that held the
// poll is asked again at once. Answers that change nothing write nothing and log nothing.
TEST_F(RuntimeTest, PollsStartAtLeastASecondApartAndIdleAnswersLeaveNoTrace) {
  Arrancar(false, 300);
  Responder(Respuesta(false, 300));
  for (int i = 0; i < 4; ++i) pedidos->Responder(Respuesta(false, 300));
  HastaSegundo(10);
  HastaSegundo(20);
  // The poll held from 5 s takes the first; the next one starts at once and takes the second.
  pedidos->Responder(Respuesta(false, 300));
  Responder(Respuesta(false, 300));
  EXPECT_EQ(pedidos->Llamadas(), (std::vector<base::Duracion>{0s, 1s, 2s, 3s, 4s, 20s, 20s}));
  EXPECT_EQ(Guardados(), 0);
  EXPECT_EQ(Lineas(), std::vector<std::string>{});
}

TEST_F(RuntimeTest, FailedPollsAndReportsAreLoggedAndTheLinkCarriesOn) {
  Arrancar(false);
  Responder({{}, base::NewError("sin red")});
  EXPECT_EQ(Lineas(), std::vector<std::string>{"pedidos: sin red"});
  HastaSegundo(15);
  errorReporte = base::NewError("disco lleno");
  Responder(Respuesta(false, 0, true));
  EXPECT_EQ(Lineas(), (std::vector<std::string>{"pedido de datos desde el panel", "reporte a pedido: disco lleno"}));
  EXPECT_EQ(pedidos->Llamadas(), (std::vector<base::Duracion>{0s, 15s}));
}

// Whichever task sees the revocation ends the run with it; the others go by themselves.
TEST_F(RuntimeTest, ARevocationEndsTheRunAndEveryTask) {
  Arrancar(false);
  pedidos->Responder({{}, client::ErrRevocado});
  corrida.join();
  EXPECT_TRUE(base::Is(resultado, client::ErrRevocado));
  EXPECT_TRUE(reloj->EsperarParados(0));
  while (agente->TareasVivas() > 0) std::this_thread::yield();
  EXPECT_TRUE(base::Is(agente->Ciclo(), client::ErrRevocado)) << "an ended link makes no cycle";
}

TEST_F(RuntimeTest, SupportRequestsReachTheControllerOnlyFromALinkWithConsent) {
  struct Caso {
    const char* que;
    std::optional<bool> consiente;
    std::optional<std::int64_t> restante;
    std::vector<std::string> alPedir;  // what the controller does with the request
    std::vector<std::string> dentroDeUnaHora;
  };
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const Caso casos[] = {
      {"an hour",
       true,
       3600,
       {"Instalar", "Preparar", "Configurar rd.example", "Encender"},
       {"SesionActiva", "Apagar"}},
      {"no remaining time", true, std::nullopt, {}, {}},
      {"more than a duration holds", true, kMax, {"Instalar", "Preparar", "Configurar rd.example", "Encender"}, {}},
      {"long past", true, -kMax - 1, {}, {}},
      {"no consent", false, 3600, {}, {}},
      {"never asked", std::nullopt, 3600, {}, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Reiniciar();
    auto ops = std::make_shared<fakes::OperacionesFalsas>();
    auto ctrl = remoto::Controlador::NuevoCon(ops, false, 1, nullptr, base::Log(), reloj);
    std::jthread bucle([ctrl, t = parar.get_token()] { ctrl->Correr(t); });
    Arrancar(false, 0, c.consiente, ctrl, 1);
    RespuestaPedido r;
    r.SoporteRemoto = client::PedidoSoporte{c.restante, "rd.example", "clave"};
    Responder({r, {}});
    EXPECT_EQ(ops->Nombres(), c.alPedir);
    HastaSegundo(3630);
    EXPECT_EQ(ops->Nombres(), c.dentroDeUnaHora);
    Detener();
  }
}

// The remote-support state as the server received it, one upload after the other.
std::vector<std::string> Subidas(const servidor_dev::Servidor& servidor) {
  std::vector<std::string> cuerpos;
  for (const auto& r : servidor.Recibidos()) {
    if (r.ruta.ends_with("/agentes/soporte-remoto")) cuerpos.push_back(r.cuerpo);
  }
  return cuerpos;
}

TEST_F(RuntimeTest, ALinkWithoutConsentSaysSoOnceAndNothingMore) {
  Arrancar(false, 0, false);
  HastaSegundo(3600);
  EXPECT_EQ(Subidas(servidor), std::vector<std::string>{R"({"permitido":false})"});
}

// With consent: the state at the start, then every change; a failed upload is tried again
// 60 s later with the state as it is then; after a 404 nothing more is sent.
TEST_F(RuntimeTest, ALinkWithConsentSendsTheStateAtStartAndAtEveryChange) {
  auto ops = std::make_shared<fakes::OperacionesFalsas>();
  ops->instalado = true;
  auto ctrl = remoto::Controlador::NuevoCon(ops, false, 1, nullptr, base::Log(), reloj);
  std::jthread bucle([ctrl, t = parar.get_token()] { ctrl->Correr(t); });
  Arrancar(false, 0, true, ctrl, 1);
  EXPECT_EQ(Subidas(servidor), std::vector<std::string>{R"({"permitido":true,"estado":"INACTIVO","version":"1.4.9"})"});

  servidor.Forzar("soporte-remoto", {500, "{}", 0ms, 1});
  RespuestaPedido r;
  r.SoporteRemoto = client::PedidoSoporte{600, "rd.example", "clave"};
  Responder({r, {}});
  ASSERT_EQ(Lineas().size(), 1U);  // the refused upload (the server keeps no forced answers)
  HastaSegundo(59);
  EXPECT_EQ(Subidas(servidor).size(), 1U);
  HastaSegundo(60);
  EXPECT_EQ(Subidas(servidor).back(), R"({"permitido":true,"estado":"ACTIVO","id":"123456789","version":"1.4.9"})");

  servidor.Forzar("soporte-remoto", {404, "{}", 0ms, -1});
  HastaSegundo(630);  // the window ends: "INACTIVO" goes up once and is refused
  const std::size_t antes = Subidas(servidor).size();
  Responder({r, {}});  // on again: nothing more goes up
  HastaSegundo(700);
  EXPECT_EQ(Subidas(servidor).size(), antes);
  EXPECT_EQ(ctrl->Estado().estado.Estado, "ACTIVO");
  Detener();  // before the controller's loop is joined: it ends on the same stop
}

}  // namespace
}  // namespace agent
