// The remote support controller on the fake clock, against stand-in operations that behave
// like RustDesk (installing leaves it stopped, starting gives an ID, stopping stops it) and
// record every call. Every test runs the real loop in a task of its own and moves time only
// when the loop is at rest, so nothing sleeps and nothing races.
#include "remoto/controlador.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/operaciones_falsas.h"
#include "fakes/reloj_falso.h"
#include "support/log_capturado.h"

namespace remoto {
namespace {

using namespace std::chrono_literals;

const Servidor kUno{"rd.uno.example", "clave-uno"};
const Servidor kDos{"rd.dos.example", "clave-dos"};

class ControladorTest : public ::testing::Test {
 protected:
  void TearDown() override { Detener(); }

  void Arrancar(bool propio, int esperados) {
    ctrl = Controlador::NuevoCon(
        ops, propio, esperados, [this] { ++instalaciones; }, capturado.Log(), reloj);
    ops->ctrl = ctrl;
    bucle = std::jthread([c = ctrl, t = parar.get_token()] { c->Correr(t); });
    Quieto();
  }
  void Detener() {
    parar.request_stop();
    if (bucle.joinable()) bucle.join();
  }
  // The loop has finished what it was woken for and waits again.
  void Quieto() { ASSERT_TRUE(reloj->EsperarParados(1)); }
  // The link "id" of the shop at panel.
  static Cuenta De(const std::string& id, const std::string& panel = "https://taller.example") { return {panel, id}; }
  void Pedir(const Cuenta& cuenta, std::optional<base::Duracion> restante, const Servidor& s = kUno) {
    Pedido p{std::nullopt, s};
    if (restante) p.Hasta = reloj->Monotono() + *restante;
    ctrl->Pedir(cuenta, p);
    Quieto();
  }
  void Pedir(const std::string& id, std::optional<base::Duracion> restante, const Servidor& s = kUno) {
    Pedir(De(id), restante, s);
  }
  // Moves time by d in steps of the loop's own waits, letting each pass run.
  void Pasar(base::Duracion d) {
    reloj->AvanzarHasta(reloj->Monotono() + d, [this] { Quieto(); });
  }
  Estado Publicado() const { return ctrl->Estado().estado; }
  std::vector<std::string> Lineas() { return capturado.Tomar(); }

  std::shared_ptr<fakes::RelojFalso> reloj = std::make_shared<fakes::RelojFalso>();
  std::shared_ptr<fakes::OperacionesFalsas> ops = std::make_shared<fakes::OperacionesFalsas>();
  pruebas::LogCapturado capturado{reloj};
  std::shared_ptr<Controlador> ctrl;
  int instalaciones = 0;
  std::stop_source parar;
  std::jthread bucle;
};

using Llamadas = std::vector<std::string>;

TEST(DistintoTest, OnlyAMaterialChangeOfARequestCounts) {
  const base::Duracion t = 1000s;
  struct Caso {
    const char* que;
    Pedido antes, ahora;
    bool distinto;
  };
  const Caso casos[] = {
      {"the same", {t, kUno}, {t, kUno}, false},
      {"neither has a deadline", {std::nullopt, kUno}, {std::nullopt, kUno}, false},
      {"gains a deadline", {std::nullopt, kUno}, {t, kUno}, true},
      {"loses its deadline", {t, kUno}, {std::nullopt, kUno}, true},
      {"another host", {t, kUno}, {t, {kDos.Host, kUno.Key}}, true},
      {"another key", {t, kUno}, {t, {kUno.Host, kDos.Key}}, true},
      {"exactly 60 s later", {t, kUno}, {t + 60s, kUno}, false},
      {"exactly 60 s earlier", {t, kUno}, {t - 60s, kUno}, false},
      {"60 s and a nanosecond later", {t, kUno}, {t + 60s + 1ns, kUno}, true},
      {"the ends of time", {base::Duracion::min(), kUno}, {base::Duracion::max(), kUno}, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(Distinto(c.antes, c.ahora), c.distinto);
  }
}

// Not installed: installed (publishing "INSTALANDO" meanwhile), prepared, configured for the
// request's server and started; then off at the first pass after the deadline.
TEST_F(ControladorTest, InstallsStartsAndStopsAtTheFirstPassAfterTheDeadline) {
  Arrancar(false, 1);
  EXPECT_EQ(Publicado(), (Estado{"INACTIVO", "", "", ""}));
  Pedir("a", 100s);
  ASSERT_EQ(ops->llamadas.size(), 4U);
  EXPECT_EQ(ops->llamadas[0].estado, "INSTALANDO");
  EXPECT_EQ(ops->Nombres(), (Llamadas{"Instalar", "Preparar", "Configurar rd.uno.example", "Encender"}));
  EXPECT_EQ(instalaciones, 1);
  EXPECT_EQ(Publicado(), (Estado{"ACTIVO", "123456789", "", "1.4.9"}));
  EXPECT_EQ(Lineas(), (std::vector<std::string>{"soporte remoto: instalando RustDesk 1.4.9",
                                                "soporte remoto: encendido (ID 123456789)"}));

  Pasar(90s);  // three passes while the request is active: nothing to do
  EXPECT_EQ(ops->Nombres(), Llamadas{});
  Pasar(30s);  // the pass at 120 s finds it expired
  EXPECT_EQ(ops->Nombres(), (Llamadas{"SesionActiva", "Apagar"}));
  EXPECT_EQ(Publicado(), (Estado{"INACTIVO", "", "", "1.4.9"}));
  EXPECT_EQ(Lineas(), std::vector<std::string>{"soporte remoto: apagado"});
}

TEST_F(ControladorTest, ATechnicianStillConnectedKeepsItOnUntilTheSessionEnds) {
  ops->instalado = true;
  Arrancar(true, 1);
  Pedir("a", 10s);
  (void)ops->Nombres();
  (void)Lineas();
  ops->sesion = true;
  Pasar(90s);  // three passes after the deadline, one notice
  EXPECT_EQ(ops->Nombres(), (Llamadas{"SesionActiva", "SesionActiva", "SesionActiva"}));
  EXPECT_EQ(Lineas(), std::vector<std::string>{
                          "soporte remoto: venció el plazo pero hay una sesión abierta; se apaga al terminar"});
  ops->sesion = false;
  Pasar(30s);
  EXPECT_EQ(ops->Nombres(), (Llamadas{"SesionActiva", "Apagar"}));
  EXPECT_EQ(Lineas(), std::vector<std::string>{"soporte remoto: apagado"});

  // A later window that also ends with a technician connected gives the notice again.
  Pedir("a", 10s);
  ops->sesion = true;
  Pasar(30s);
  EXPECT_EQ(Lineas().back(), "soporte remoto: venció el plazo pero hay una sesión abierta; se apaga al terminar");
}

// A window the server withdraws (its answer carries no remaining time) ends like one that
// expires: a connected technician keeps working. A link that no longer takes part ends support
// at once.
TEST_F(ControladorTest, AWithdrawnWindowWaitsForTheTechnicianAForgottenLinkDoesNot) {
  ops->instalado = true;
  Arrancar(true, 1);
  Pedir("a", 600s);
  (void)ops->Nombres();
  (void)Lineas();
  ops->sesion = true;
  Pedir("a", std::nullopt);
  EXPECT_EQ(ops->Nombres(), Llamadas{"SesionActiva"});
  EXPECT_EQ(Publicado().Estado, "ACTIVO");
  EXPECT_EQ(Lineas(), std::vector<std::string>{
                          "soporte remoto: venció el plazo pero hay una sesión abierta; se apaga al terminar"});
  ctrl->Olvidar(De("a"));
  Quieto();
  EXPECT_EQ(ops->Nombres(), Llamadas{"Apagar"});
  EXPECT_EQ(Publicado().Estado, "INACTIVO");
}

// Two shops may give a PC the same identifier: each shop's request is its own.
TEST_F(ControladorTest, TwoShopsWithTheSameIdentifierKeepTheirOwnRequests) {
  ops->instalado = true;
  Arrancar(true, 2);
  Pedir(De("7", "https://uno.example"), 600s);
  EXPECT_EQ(Publicado().Estado, "ACTIVO");
  (void)ops->Nombres();
  Pedir(De("7", "https://dos.example"), std::nullopt);  // the other shop has nothing to ask
  Pasar(60s);
  EXPECT_EQ(ops->Nombres(), Llamadas{}) << "the first shop's window still runs";
  ctrl->Olvidar(De("7", "https://dos.example"));
  Quieto();
  EXPECT_EQ(ops->Nombres(), Llamadas{}) << "forgetting one shop's link leaves the other's request";
  EXPECT_EQ(Publicado().Estado, "ACTIVO");
}

// A RustDesk the agent did not install is never prepared or reconfigured. Found running, it
// is left running; found stopped, it is started and stopped again at the end.
TEST_F(ControladorTest, ARustDeskTheCustomerInstalledIsOnlyStoppedIfTheControllerStartedIt) {
  struct Caso {
    bool encendido;
    Llamadas alPedir;
    Llamadas alVencer;
    std::string estadoFinal;
  };
  const Caso casos[] = {
      {true, {"LeerID"}, {}, "ACTIVO"},
      {false, {"Encender"}, {"SesionActiva", "Apagar"}, "INACTIVO"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.encendido ? "found running" : "found stopped");
    reloj = std::make_shared<fakes::RelojFalso>();
    ops = std::make_shared<fakes::OperacionesFalsas>();
    parar = std::stop_source();
    ops->instalado = true;
    ops->encendido = c.encendido;
    Arrancar(false, 1);
    Pedir("a", 10s);
    EXPECT_EQ(ops->Nombres(), c.alPedir);
    EXPECT_EQ(Publicado(), (Estado{"ACTIVO", "123456789", "", "1.4.9"}));
    Pasar(30s);
    EXPECT_EQ(ops->Nombres(), c.alVencer);
    EXPECT_EQ(Publicado().Estado, c.estadoFinal);
    Detener();
  }
}

TEST_F(ControladorTest, ANewServerForTheAgentsOwnRustDeskRestartsItConfiguredForIt) {
  ops->instalado = true;
  Arrancar(true, 1);
  Pedir("a", 600s);
  EXPECT_EQ(ops->Nombres(), (Llamadas{"AsegurarInicioManual", "Preparar", "Configurar rd.uno.example", "Encender"}));
  Pedir("a", 600s);  // the same request again: nothing
  EXPECT_EQ(ops->Nombres(), Llamadas{});
  ops->id = "987654321";
  Pedir("a", 600s, kDos);
  EXPECT_EQ(ops->Nombres(), (Llamadas{"Apagar", "Preparar", "Configurar rd.dos.example", "Encender"}));
  EXPECT_EQ(Publicado().ID, "987654321");
}

// Each failing step: its words in the log and the state, the version only while installed,
// then no new attempt for the same request until more than 300 s have passed.
TEST_F(ControladorTest, AFailureIsPublishedAndTheSameRequestIsRetriedOnlyAfterItsBackOff) {
  struct Caso {
    std::string op;
    bool instalado;
    std::string detalle;
    std::string version;
  };
  const Caso casos[] = {
      {"Instalar", false, "no se pudo instalar RustDesk: sin red", ""},
      {"Preparar", true, "no se pudo preparar RustDesk: sin red", "1.4.9"},
      {"Configurar", true, "no se pudo configurar RustDesk: sin red", "1.4.9"},
      {"Encender", true, "no se pudo encender RustDesk: sin red", "1.4.9"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.op);
    reloj = std::make_shared<fakes::RelojFalso>();
    ops = std::make_shared<fakes::OperacionesFalsas>();
    parar = std::stop_source();
    ops->instalado = c.instalado;
    ops->fallos[c.op] = "sin red";
    Arrancar(true, 1);
    (void)Lineas();
    Pedir("a", 3600s);
    EXPECT_EQ(Publicado(), (Estado{"ERROR", "", c.detalle, c.version}));
    EXPECT_EQ(Lineas().back(), "soporte remoto: " + c.detalle);
    (void)ops->Nombres();

    Pedir("a", 3600s + 60s);  // not a material change
    Pasar(300s);              // exactly 300 s after the failure
    EXPECT_EQ(ops->Nombres(), Llamadas{});
    Pasar(30s);
    EXPECT_NE(ops->Nombres(), Llamadas{}) << "more than 300 s: tried again";
    Pedir("a", 3600s, kDos);
    EXPECT_NE(ops->Nombres(), Llamadas{}) << "new settings: tried at once";
    Detener();
  }
}

// After a restart with RustDesk on and two links with consent, nothing is stopped until both
// have answered or more than 120 s have passed. A request without a deadline is an answer
// that neither keeps support on nor has expired.
TEST_F(ControladorTest, NothingIsStoppedBeforeEveryLinkAnsweredOrTheGraceEnded) {
  for (const bool ambos : {true, false}) {
    SCOPED_TRACE(ambos ? "both answer" : "one answers");
    reloj = std::make_shared<fakes::RelojFalso>();
    ops = std::make_shared<fakes::OperacionesFalsas>();
    parar = std::stop_source();
    ops->instalado = true;
    ops->encendido = true;
    Arrancar(true, 2);
    EXPECT_EQ(ops->Nombres(), Llamadas{"AsegurarInicioManual"});
    Pedir("a", std::nullopt);
    EXPECT_EQ(ops->Nombres(), Llamadas{});
    if (ambos) {
      Pedir("b", std::nullopt);
      EXPECT_EQ(ops->Nombres(), (Llamadas{"SesionActiva", "Apagar"}));
    } else {
      Pasar(120s);
      EXPECT_EQ(ops->Nombres(), Llamadas{}) << "exactly 120 s is still the grace";
      Pasar(30s);
      EXPECT_EQ(ops->Nombres(), (Llamadas{"SesionActiva", "Apagar"}));
    }
    Detener();
  }
}

TEST_F(ControladorTest, ForgettingALinkStopsWaitingForItAndNeverGoesBelowZero) {
  ops->instalado = true;
  ops->encendido = true;
  Arrancar(true, 1);
  ctrl->Olvidar(De("a"));
  Quieto();
  EXPECT_EQ(ops->Nombres(), (Llamadas{"AsegurarInicioManual", "Apagar"}));
  ctrl->Olvidar(De("a"));  // already 0
  Quieto();
  ops->encendido = true;
  ctrl->Despertar();
  Quieto();
  EXPECT_EQ(ops->Nombres(), Llamadas{"Apagar"});
}

// A revoked link's listener may still hand in its last request after the link was forgotten:
// it is dropped, and never keeps RustDesk on. The other links' requests count as before.
TEST_F(ControladorTest, AForgottenLinksLateRequestIsDropped) {
  ops->instalado = true;
  Arrancar(true, 2);
  (void)ops->Nombres();
  ctrl->Olvidar(De("a"));
  Quieto();
  Pedir("a", 600s);
  Pasar(60s);
  EXPECT_EQ(ops->Nombres(), Llamadas{});
  EXPECT_EQ(Publicado().Estado, "INACTIVO");
  Pedir("b", 600s);
  EXPECT_EQ(ops->Nombres(), (Llamadas{"Preparar", "Configurar rd.uno.example", "Encender"}));
}

// Installed, then preparing fails: the RustDesk is the agent's all the same (the installation
// is told once), so the next attempt prepares and configures it instead of starting it as the
// customer's.
TEST_F(ControladorTest, ARustDeskInstalledButNotPreparedIsStillTheAgents) {
  Arrancar(false, 1);
  ops->fallos["Preparar"] = "sin servicio";
  Pedir("a", 3600s);
  EXPECT_EQ(ops->Nombres(), (Llamadas{"Instalar", "Preparar"}));
  EXPECT_EQ(Publicado().Detalle, "no se pudo preparar RustDesk: sin servicio");
  EXPECT_EQ(instalaciones, 1);
  ops->fallos.clear();
  Pedir("a", 3600s, kDos);
  EXPECT_EQ(ops->Nombres(), (Llamadas{"Preparar", "Configurar rd.dos.example", "Encender"}));
  EXPECT_EQ(instalaciones, 1);
}

// The change signal is raised at a real change only, and a reader that holds it is woken by
// the next change however soon it comes.
TEST_F(ControladorTest, OnlyARealChangeRaisesTheChangeSignal) {
  ops->instalado = true;
  Arrancar(true, 1);
  auto [antes, cambio] = ctrl->Estado();
  Pasar(60s);  // passes that publish nothing new
  EXPECT_FALSE(cambio->Levantada());
  Pedir("a", 600s);
  EXPECT_TRUE(cambio->Levantada());
  auto [ahora, siguiente] = ctrl->Estado();
  EXPECT_EQ(ahora.Estado, "ACTIVO");
  EXPECT_FALSE(siguiente->Levantada());
}

TEST_F(ControladorTest, AFailedStopIsLoggedAndTriedAgainAtEveryPass) {
  ops->instalado = true;
  ops->encendido = true;
  ops->fallos["Apagar"] = "acceso denegado";
  ops->fallos["AsegurarInicioManual"] = "servicio ausente";
  Arrancar(true, 0);
  Pasar(30s);
  EXPECT_EQ(Lineas(), (std::vector<std::string>{"soporte remoto: servicio ausente",
                                                "soporte remoto: no se pudo apagar: acceso denegado",
                                                "soporte remoto: no se pudo apagar: acceso denegado"}));
  EXPECT_EQ(Publicado().Estado, "INACTIVO");
}

}  // namespace
}  // namespace remoto
