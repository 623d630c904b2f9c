/*
 * Drives the agent's cycle on the host with real parts around a stub collector: the report is
 * queued as a file under a temporary directory and sent over HTTP to a development server running
 * inside the test process. The AgenteTest fixture owns those parts; Link registers an agent with
 * the server and returns its link, and Nuevo turns that link into an agent. Tests then compare
 * what the server kept, what is still queued and what was logged. Queued files come before the
 * report of the current cycle because Poner dates them earlier. Time comes from a fixed instant
 * and a fake clock, so file names, JSON dates and log lines can be compared literally.
 */
#include "agent/agente.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "base/formato.h"
#include "collector/recolectar.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "fakes/reloj_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "servidor_dev.h"
#include "support/archivos.h"
#include "support/dir_temporal.h"
#include "support/http_prueba.h"

namespace agent {
namespace {

using pruebas::Leer;

// Keeps the order of the paths, so a test can check both which files are queued and how they sort
// without depending on the temporary directory.
std::vector<std::string> Nombres(const std::vector<std::filesystem::path>& rutas) {
  std::vector<std::string> n;
  for (const auto& r : rutas) n.push_back(r.filename().string());
  return n;
}

// The 5 nanoseconds must print as .000000005, which shows up a lost leading zero. The log's fake
// clock starts at the same instant, hence 09:30:15 in the expected log lines.
const base::Instante kInicio = base::Instante::DesdeUnix(1741944615, 5);  // 2025-03-14T09:30:15Z

// A link with that identifier and no queue directory of its own.
config::Vinculo V(const std::string& id) {
  // The tests use this to reach the queue of a link made by Link: the server and token it lacks
  // play no part in finding the directory.
  config::Vinculo v;
  v.AgenteID = id;
  return v;
}

// The order of the members matters: the store is built from the environment, files and locks above
// it, and the dependencies from the store, so each must be declared before what uses it.
struct AgenteTest : ::testing::Test {
  pruebas::DirTemporal tmp;
  fakes::EntornoFalso entorno;
  plataforma::posix::ArchivosPosix archivos;
  fakes::CerrojosFalsos cerrojos;
  config::Almacen almacen{entorno, archivos, cerrojos};
  // Port 0 lets the system choose a free port, so tests running at the same time do not clash; the
  // address is read back with Url() once SetUp has started the server.
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "recibidos", std::chrono::milliseconds(100)}};
  std::atomic<int> tomados{0};
  std::atomic<int> recolectando{0};
  std::atomic<int> maxRecolectando{0};
  // Stands in for the real collection. It counts how many collections run at once, and dates each
  // report one second after the previous one, so that names and order in the queue can be
  // predicted: the first is 09:30:15, the fourth 09:30:18.
  Dependencias deps{almacen, pruebas::NuevoHttp(), [this](std::string_view version, std::stop_token) {
                      const int activos = ++recolectando;
                      int m = maxRecolectando.load();
                      // Raises the maximum without a lock. A failed exchange reloads m with the
                      // current value, so the loop ends either when this count is stored or when
                      // another thread has stored one at least as high.
                      while (activos > m && !maxRecolectando.compare_exchange_weak(m, activos)) {
                      }
                      // Stretches the collection so that, if two were allowed at once, they would
                      // very likely overlap and be counted.
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                      collector::Reporte r;
                      r.Version = 1;
                      r.AgenteVersion = std::string(version);
                      r.TomadoEn = base::Instante::DesdeUnix(kInicio.unix + tomados++, kInicio.nanos);
                      // The angle brackets are there to be escaped in the JSON that is sent.
                      r.Equipo.Hostname = "PC-<1>";
                      --recolectando;
                      return r;
                    }};
  std::string lineas;
  // Cycles may log from several threads, so both the writer below and Lineas() take this lock.
  std::mutex muLineas;
  base::Log log{std::make_shared<base::DestinoLog>([this](std::string_view l) {
                  const std::lock_guard lock(muLineas);
                  lineas += l;
                }),
                std::make_shared<fakes::RelojFalso>(kInicio)};
  // The process's configuration: the links of the agents made so far.
  config::Config cfg;
  // Nuevo makes a new one each time, so after several agents this is the one given to the last,
  // holding every link added up to then.
  std::shared_ptr<config::ConfigCompartida> compartida;

  void SetUp() override {
    // The store looks for its folder through this variable, so pointing it at the temporary
    // directory keeps the configuration and the queues inside the test's own space.
    entorno.variables["ProgramData"] = tmp.ruta().string();
    ASSERT_FALSE(servidor.Iniciar());
  }

  // The agent is registered with the fixture's server even when url points elsewhere. The link is
  // not added to cfg here; Nuevo does that, and a test that builds its own Config adds it itself.
  config::Vinculo Link(const std::string& id, const std::string& token, const std::string& url) {
    config::Vinculo v;
    v.Servidor = url;
    v.AgenteID = id;
    v.Token = token;
    servidor.AgregarAgente({id, token, "", 0, std::nullopt, false, {}});
    return v;
  }
  // Nothing is written to disk here: a test that reads the configuration back from the file must
  // first call almacen.Guardar(cfg).
  std::shared_ptr<Agente> Nuevo(const config::Vinculo& v) {
    cfg.Agregar(v);
    compartida = std::make_shared<config::ConfigCompartida>(almacen, cfg);
    return Agente::Nuevo(deps, v, compartida, nullptr, "0.7.0", log);
  }
  // A running total, so a test takes a reading first and looks at the difference; one saved change
  // adds one.
  int VecesCerrojo() const { return cerrojos.Veces(std::string(config::kCerrojoConfig)); }
  // Dates the entry 1000 s before kInicio plus segundo, so for the small values used here it is
  // older than any report the stub collector makes and is sent before it.
  void Poner(const std::string& id, int segundo, const std::string& json) {
    ASSERT_FALSE(agent::Encolar(almacen, V(id), json, base::Instante::DesdeUnix(kInicio.unix - 1000 + segundo, 0)));
  }
  std::string Lineas() {
    const std::lock_guard lock(muLineas);
    return lineas;
  }
};

// Remote support tells links apart as config.json does: by server, whatever its spelling, and
// identifier.
TEST(CuentaDeTest, OneLinkOneKeyTwoShopsTwoKeys) {
  const auto vinculo = [](std::string servidor, std::string id) {
    config::Vinculo v;
    v.Servidor = std::move(servidor);
    v.AgenteID = std::move(id);
    return v;
  };
  // The same shop written two ways: capitals in the host and a slash at the end do not make a
  // second account.
  EXPECT_EQ(CuentaDe(vinculo("https://Taller.example/api/", "7")),
            CuentaDe(vinculo("https://taller.example/api", "7")));
  EXPECT_NE(CuentaDe(vinculo("https://uno.example", "7")), CuentaDe(vinculo("https://dos.example", "7")));
  EXPECT_NE(CuentaDe(vinculo("https://uno.example", "7")), CuentaDe(vinculo("https://uno.example", "8")));
}

// Sorting by name equals sorting by time only because every field has a fixed width. The
// nanoseconds therefore keep nine digits, with trailing zeros (123456700) and leading ones
// (000000005), and an empty instant gives year 0001.
TEST_F(AgenteTest, QueueFileNamesSortInTimeOrder) {
  EXPECT_EQ(NombreArchivoCola(base::Instante::DesdeUnix(1741944615, 123456700)), "20250314T093015.123456700.json");
  EXPECT_EQ(NombreArchivoCola(base::Instante::DesdeUnix(1741944615, 5)), "20250314T093015.000000005.json");
  EXPECT_EQ(NombreArchivoCola(base::Instante{}), "00010101T000000.000000000.json");
}

TEST_F(AgenteTest, ACycleQueuesTheReportAndDeliversTheSameBytes) {
  auto v = Link("7", "tok-7", servidor.Url());
  const auto a = Nuevo(v);
  ASSERT_FALSE(a->Ciclo());
  EXPECT_EQ(EnCola(almacen, V("7")), 0);
  const auto recibidos = servidor.Reportes("7");
  ASSERT_EQ(recibidos.size(), 1U);
  const std::string enviado = Leer(recibidos[0]);
  EXPECT_TRUE(
      enviado.starts_with(R"({"version":1,"agenteVersion":"0.7.0","tomadoEn":"2025-03-14T09:30:15.000000005Z")"))
      << enviado;
  EXPECT_NE(enviado.find(R"("hostname":"PC-\u003c1\u003e")"), std::string::npos);
  EXPECT_EQ(enviado.find('\n'), std::string::npos);
  EXPECT_EQ(Lineas(), "");
}

TEST_F(AgenteTest, WithTheServerDownReportsPileUpAndGoOldestFirstWhenItReturns) {
  const std::string url = servidor.Url();
  // The port is noted before the server stops, because the link keeps the old URL and the second
  // server has to listen at that same address.
  const int puerto = servidor.Puerto();
  auto v = Link("7", "tok-7", url);
  servidor.Detener();
  const auto a = Nuevo(v);
  // Each failed cycle still leaves its own report queued, so the number in the message and the
  // number of files both grow: 1, 2, 3.
  for (int i = 1; i <= 3; ++i) {
    const base::Error err = a->Ciclo();
    EXPECT_TRUE(err.Mensaje().starts_with(base::Sprintf("enviar (%d en cola): ", i))) << err.Mensaje();
    EXPECT_EQ(EnCola(almacen, V("7")), i);
  }
  servidor_dev::Servidor otra({puerto, tmp.ruta() / "recibidos", std::chrono::milliseconds(100)});
  ASSERT_FALSE(otra.Iniciar());
  // The new server starts without agents, so the token must be registered again before the cycle
  // can deliver.
  otra.AgregarAgente({"7", "tok-7", "", 0, std::nullopt, false, {}});
  ASSERT_FALSE(a->Ciclo());
  EXPECT_EQ(EnCola(almacen, V("7")), 0);
  const auto recibidos = otra.Reportes("7");
  // Three reports from the failed cycles and one from this cycle. Their seconds, 15 to 18 in the
  // order received, show that the oldest went first.
  ASSERT_EQ(recibidos.size(), 4U);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(Leer(recibidos[static_cast<std::size_t>(i)]).find(base::Sprintf("09:30:%02d.000000005Z", 15 + i)),
              std::string::npos)
        << i;
  }
}

TEST_F(AgenteTest, TheQueueKeepsTheFiftyNewest) {
  for (int i = 0; i < 50; ++i) Poner("7", i, "{}");
  EXPECT_EQ(EnCola(almacen, V("7")), 50);
  // Taken while the queue is exactly full at 50; the next entry has to push out this one and no
  // other end of the list.
  const std::string masViejo = Nombres(ListarCola(almacen, V("7")).valor).front();
  Poner("7", 60, "{}");
  const auto quedan = Nombres(ListarCola(almacen, V("7")).valor);
  ASSERT_EQ(quedan.size(), 50U);
  EXPECT_NE(quedan.front(), masViejo);
  EXPECT_EQ(quedan.back(), NombreArchivoCola(base::Instante::DesdeUnix(kInicio.unix - 1000 + 60, 0)));
  // Files that are not queue entries neither count nor get pruned.
  std::ofstream(almacen.DirCola(V("7")) / "notas.txt") << "x";
  // Another entry over the limit, so pruning runs with the foreign file present: the count stays
  // at 50 and notas.txt survives.
  Poner("7", 61, "{}");
  EXPECT_EQ(EnCola(almacen, V("7")), 50);
  EXPECT_TRUE(std::filesystem::exists(almacen.DirCola(V("7")) / "notas.txt"));
}

TEST_F(AgenteTest, ARefusedReportInTheMiddleIsDroppedAndTheRestStillGo) {
  auto v = Link("7", "tok-7", servidor.Url());
  v.Empresa = "Info Ramos";
  Poner("7", 1, R"({"tomadoEn":"uno"})");
  Poner("7", 2, R"({"sin":"fecha"})");  // the development server answers 422
  Poner("7", 3, R"({"tomadoEn":"tres"})");
  // The name has to be read before the cycle, which deletes the file. The list is sorted by time,
  // so index 1 is the entry with second 2.
  const std::string rechazado = Nombres(ListarCola(almacen, V("7")).valor)[1];
  ASSERT_FALSE(Nuevo(v)->Ciclo());
  EXPECT_EQ(EnCola(almacen, V("7")), 0);
  EXPECT_EQ(Lineas(),
            "[Info Ramos] 2025/03/14 09:30:15 descartado " + rechazado + ": el servidor rechazó el reporte (422)\n");
  const auto recibidos = servidor.Reportes("7");
  // Three were queued and the cycle added its own, which makes four; the refused one is gone, so
  // the third file received is the cycle's new report.
  ASSERT_EQ(recibidos.size(), 3U);
  EXPECT_EQ(Leer(recibidos[0]), R"({"tomadoEn":"uno"})");
  EXPECT_EQ(Leer(recibidos[1]), R"({"tomadoEn":"tres"})");
}

TEST_F(AgenteTest, UnreadableAndForeignEntries) {
  auto v = Link("7", "tok-7", servidor.Url());
  const auto dir = almacen.DirCola(V("7"));
  Poner("7", 1, R"({"tomadoEn":"uno"})");
  // A link to nothing has the name of a queue entry but cannot be read, and its year 2000 date
  // puts it ahead of the good report, so it would block the queue if reading it stopped the
  // sending.
  std::filesystem::create_symlink(dir / "no-existe", dir / "20000101T000000.000000000.json");  // unreadable
  std::filesystem::create_directory(dir / "19990101T000000.000000000.json");                   // a directory
  std::ofstream(dir / "notas.txt") << "x";
  // The ending is compared with its letter case, so x.JSON is not an entry, while a bare .json is
  // one and gets sent.
  std::ofstream(dir / "x.JSON") << "{}";
  std::ofstream(dir / ".json") << R"({"tomadoEn":"punto"})";
  EXPECT_EQ(Nombres(ListarCola(almacen, V("7")).valor),
            (std::vector<std::string>{".json", "20000101T000000.000000000.json",
                                      NombreArchivoCola(base::Instante::DesdeUnix(kInicio.unix - 999, 0))}));
  // VaciarCola sends what is queued without collecting, so only the two readable entries reach the
  // server.
  ASSERT_FALSE(Nuevo(v)->VaciarCola());
  EXPECT_EQ(Lineas(), "");
  // Asks for the link itself: exists() follows it and would be false for this dangling link even
  // if it had not been removed.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "20000101T000000.000000000.json"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "19990101T000000.000000000.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / "notas.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "x.JSON"));
  EXPECT_EQ(servidor.Reportes("7").size(), 2U);
}

TEST_F(AgenteTest, ARevokedTokenKeepsEveryFileAndIsRecognisedThroughTheWrapping) {
  auto v = Link("7", "tok-7", servidor.Url());
  servidor.Revocar("tok-7");
  Poner("7", 1, R"({"tomadoEn":"uno"})");
  // The cycle queues its own report before it tries to send, so two files remain. The caller must
  // still be able to recognise ErrRevocado under the added "enviar (2 en cola)" text.
  const base::Error err = Nuevo(v)->Ciclo();
  EXPECT_TRUE(base::Is(err, client::ErrRevocado));
  EXPECT_EQ(err.Mensaje(), "enviar (2 en cola): el token del agente fue revocado");
  EXPECT_EQ(EnCola(almacen, V("7")), 2);
}

TEST_F(AgenteTest, TheServersIntervalAndModeAreAppliedAndSavedOnlyWhenTheyChange) {
  auto v = Link("7", "tok-7", servidor.Url());
  v.IntervaloSegundos = 900;
  v.Continuo = true;
  const auto a = Nuevo(v);
  ASSERT_FALSE(almacen.Guardar(cfg));
  // Read after the first save, so that only the saves made by the cycles are counted.
  const int antes = VecesCerrojo();
  struct Paso {
    std::string respuesta;
    std::int64_t intervalo;
    bool continuo;
    int guardados;
  };
  // The rows build on each other, and guardados is the total since the start. A zero, negative,
  // null, missing or unchanged value saves nothing, and a row that changes both settings adds a
  // single save, from 2 to 3.
  for (const Paso& p : std::vector<Paso>{{"{}", 900, true, 0},
                                         {R"({"intervaloSegundos": 0})", 900, true, 0},
                                         {R"({"intervaloSegundos": 900, "continuo": true})", 900, true, 0},
                                         {R"({"intervaloSegundos": -5})", 900, true, 0},
                                         {R"({"intervaloSegundos": 300})", 300, true, 1},
                                         {R"({"continuo": false})", 300, false, 2},
                                         {R"({"intervaloSegundos": 60, "continuo": true})", 60, true, 3},
                                         {R"({"continuo": null})", 60, true, 3}}) {
    servidor.Forzar("reporte", {200, p.respuesta, {}, 1});
    ASSERT_FALSE(a->Ciclo()) << p.respuesta;
    // The copy in memory and the file on disk must agree after every answer.
    for (const config::Config& c : {compartida->Copia(), almacen.Cargar().valor}) {
      ASSERT_EQ(c.Vinculos.size(), 1U);
      EXPECT_EQ(c.Vinculos[0].IntervaloSegundos, p.intervalo) << p.respuesta;
      EXPECT_EQ(c.Vinculos[0].Continuo, p.continuo) << p.respuesta;
    }
    EXPECT_EQ(VecesCerrojo() - antes, p.guardados) << p.respuesta;
  }
}

TEST_F(AgenteTest, CyclesOfOneLinkNeverOverlapAndCollectionsNeverDo) {
  auto v1 = Link("1", "t1", servidor.Url());
  auto v2 = Link("2", "t2", servidor.Url());
  const auto a1 = Nuevo(v1);
  const auto a2 = Nuevo(v2);
  std::vector<std::thread> hilos;
  std::atomic<int> fallos{0};
  for (int i = 0; i < 3; ++i) {
    for (const auto& a : {a1, a2}) {
      hilos.emplace_back([a, &fallos] {
        if (a->Ciclo()) ++fallos;
      });
    }
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(fallos, 0);
  EXPECT_EQ(maxRecolectando, 1);
  // With six threads over two agents, three reports per link mean that no cycle lost its own and
  // none was sent twice.
  EXPECT_EQ(servidor.Reportes("1").size(), 3U);
  EXPECT_EQ(servidor.Reportes("2").size(), 3U);
}

// A stopping service: a link waiting for another's collection gives up its turn, and a
// collection cut short by the stop is not queued; the other link's report still goes.
TEST_F(AgenteTest, AStopEndsTheWaitForTheCollectionTurnAndACutReportIsNotQueued) {
  // dentro tells the test that the first collection has started, and soltar keeps it from ending,
  // so the order of events does not depend on timing.
  std::promise<void> dentro;
  std::promise<void> soltar;
  const std::shared_future<void> soltada = soltar.get_future().share();
  std::atomic<int> llamadas{0};
  std::stop_source pararTercero;
  // Replaced before the agents are made, because Nuevo passes deps to them.
  deps.recolectar = [&](std::string_view, std::stop_token) {
    const int n = ++llamadas;
    if (n == 1) {
      dentro.set_value();
      soltada.wait();
    }
    // The second call belongs to the third link, since the second link gives up before it ever
    // collects.
    if (n == 2) pararTercero.request_stop();  // the stop comes while the third link collects
    return collector::Reporte{};
  };
  const auto a1 = Nuevo(Link("1", "t1", servidor.Url()));
  const auto a2 = Nuevo(Link("2", "t2", servidor.Url()));
  const auto a3 = Nuevo(Link("3", "t3", servidor.Url()));

  std::thread primero([&] { EXPECT_FALSE(a1->Ciclo()); });
  // Without this wait the second link could take the turn first and there would be nothing for it
  // to wait for.
  dentro.get_future().wait();
  std::stop_source pararSegundo;
  base::Error errSegundo;
  std::thread segundo([&] { errSegundo = a2->Ciclo(pararSegundo.get_token()); });
  // The stop may arrive before the second cycle reaches its wait or during it; both must end in
  // the same error.
  pararSegundo.request_stop();
  segundo.join();
  EXPECT_TRUE(base::Is(errSegundo, collector::ErrRecoleccionDetenida)) << base::Sprintf("%v", errSegundo);
  // Released only after the second thread has ended; earlier, that link could have got the turn
  // and collected.
  soltar.set_value();
  primero.join();
  EXPECT_EQ(llamadas, 1);

  EXPECT_TRUE(base::Is(a3->Ciclo(pararTercero.get_token()), collector::ErrRecoleccionDetenida));
  EXPECT_EQ(llamadas, 2);
  EXPECT_EQ(servidor.Reportes("1").size(), 1U);
  for (const char* id : {"2", "3"}) {
    EXPECT_EQ(EnCola(almacen, V(id)), 0) << id;
    EXPECT_TRUE(servidor.Reportes(id).empty()) << id;
  }
}

TEST_F(AgenteTest, OldQueueFilesMoveIntoTheFirstLinksQueue) {
  const auto raiz = almacen.DirColaRaiz();
  std::filesystem::create_directories(raiz / "otro");
  std::ofstream(raiz / "20200101T000000.000000000.json") << R"({"tomadoEn":"viejo"})";
  std::ofstream(raiz / "leeme.txt") << "x";
  std::ofstream(raiz / "otro" / "20200101T000000.000000000.json") << "{}";

  // With no link there is no queue to move the file to, so it has to stay where it is.
  config::Config vacia;
  MigrarColaVieja(almacen, vacia);
  EXPECT_TRUE(std::filesystem::exists(raiz / "20200101T000000.000000000.json"));

  config::Config dos;
  // The first link's identifier contains a slash, so the move has to go through the same naming of
  // directories that the queue uses.
  dos.Agregar(Link("~raro/", "t", servidor.Url()));
  dos.Agregar(Link("8", "t8", servidor.Url()));
  MigrarColaVieja(almacen, dos);
  EXPECT_FALSE(std::filesystem::exists(raiz / "20200101T000000.000000000.json"));
  EXPECT_EQ(EnCola(almacen, V("~raro/")), 1);
  EXPECT_EQ(EnCola(almacen, V("8")), 0);
  EXPECT_TRUE(std::filesystem::exists(raiz / "leeme.txt"));
  EXPECT_TRUE(std::filesystem::exists(raiz / "otro" / "20200101T000000.000000000.json"));
  // The moved report goes with the link's next cycle, before the new one.
  ASSERT_FALSE(Nuevo(dos.Vinculos[0])->Ciclo());
  const auto recibidos = servidor.Reportes("~raro/");
  ASSERT_EQ(recibidos.size(), 2U);
  EXPECT_EQ(Leer(recibidos[0]), R"({"tomadoEn":"viejo"})");
}

TEST_F(AgenteTest, EnCola) {
  EXPECT_EQ(EnCola(almacen, V("nadie")), 0);
  EXPECT_EQ(ListarCola(almacen, V("nadie")).valor.size(), 0U);
  // Used as it stands, this identifier would name the parent of the queue root. It is written as ~
  // and the hexadecimal of its two dots, 2e2e, which also keeps it apart from the queue of ".".
  Poner("..", 1, "{}");
  EXPECT_EQ(EnCola(almacen, V("..")), 1);
  EXPECT_EQ(EnCola(almacen, V(".")), 0);
  // A hostile identifier's queue is its own: the root's other entries are untouched.
  EXPECT_TRUE(std::filesystem::is_directory(almacen.DirColaRaiz() / "~2e2e"));
}

TEST_F(AgenteTest, EnviarATodosRunsEveryLinkAndJoinsTheFailures) {
  // Started and stopped just to obtain an address where nothing answers any more.
  servidor_dev::Servidor apagado({0, tmp.ruta(), std::chrono::milliseconds(10)});
  ASSERT_FALSE(apagado.Iniciar());
  const std::string caido = apagado.Url();
  apagado.Detener();
  config::Config todos;
  // The failing link goes first and a revoked one last, with a good one between them, so the test
  // shows that a failure does not keep later links from their turn.
  auto v1 = Link("1", "t1", caido);
  v1.Empresa = "Primero";
  todos.Agregar(v1);
  todos.Agregar(Link("a/b", "t2", servidor.Url()));
  auto v3 = Link("3", "t3", servidor.Url());
  servidor.Revocar("t3");
  todos.Agregar(v3);
  const base::Error err = EnviarATodos(deps, todos, "0.7.0", log);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Mensaje().starts_with("Primero: enviar (1 en cola): ")) << err.Mensaje();
  // A link is called by its Empresa, or by "servicio técnico" and its identifier when it has none.
  EXPECT_NE(err.Mensaje().find("\nservicio técnico 3: enviar (1 en cola): el token del agente fue revocado"),
            std::string::npos)
      << err.Mensaje();
  EXPECT_TRUE(base::Is(err, client::ErrRevocado));
  // The joined message may end up in a log or on a screen, so it must not carry the token.
  EXPECT_EQ(err.Mensaje().find("t1"), std::string::npos);
  EXPECT_EQ(servidor.Reportes("a/b").size(), 1U);
  EXPECT_EQ(EnCola(almacen, V("1")), 1);
  EXPECT_EQ(EnCola(almacen, V("a/b")), 0);
}

// "send" beside the running service: the server's change of one link is saved over the file
// as it is then, and what the service saved after "send" read it stays.
TEST_F(AgenteTest, EnviarATodosSavesItsChangeAndKeepsWhatAnotherProcessSavedMeanwhile) {
  // This copy plays what "send" read at its start; the change to the second link below reaches the
  // file but not this copy.
  config::Config leida;
  leida.Agregar(Link("1", "t1", servidor.Url()));
  leida.Agregar(Link("2", "t2", servidor.Url()));
  ASSERT_FALSE(almacen.Guardar(leida));
  ASSERT_FALSE(almacen.Cambiar([](config::Config& c) {
    c.Vinculos[1].IntervaloSegundos = 600;
    return true;
  }));
  servidor.Forzar("reporte", {200, R"({"intervaloSegundos": 120})", {}, 1});
  ASSERT_FALSE(EnviarATodos(deps, leida, "0.7.0", log));
  auto [guardada, err] = almacen.Cargar();
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_EQ(guardada.Vinculos.size(), 2U);
  EXPECT_EQ(guardada.Vinculos[0].IntervaloSegundos, 120);
  // Writing the whole old copy back would have lost this 600.
  EXPECT_EQ(guardada.Vinculos[1].IntervaloSegundos, 600);
}

// A change the server made that cannot be saved (another process holds the configuration for
// longer than the wait) is logged on the link's lines, holds for the run, and is saved with
// the next change.
TEST_F(AgenteTest, AChangeThatCannotBeSavedIsLoggedAndSavedWithTheNextOne) {
  auto v = Link("7", "tok-7", servidor.Url());
  v.Empresa = "Info Ramos";
  const auto a = Nuevo(v);
  ASSERT_FALSE(almacen.Guardar(cfg));
  cerrojos.Ocupar(std::string(config::kCerrojoConfig));
  servidor.Forzar("reporte", {200, R"({"intervaloSegundos": 300})", {}, 1});
  // The cycle succeeds although the save fails: the report was delivered, and the failure only
  // appears in the log.
  ASSERT_FALSE(a->Ciclo());
  EXPECT_EQ(Lineas(),
            "[Info Ramos] 2025/03/14 09:30:15 no se pudo guardar la configuración: otro proceso del agente está "
            "cambiando la configuración; se esperaron 30 s y no se cambió nada: CorvialtexAgentConfig: el cerrojo "
            "sigue tomado\n");
  // The wait is the one requested from the fake lock, so the test does not spend those 30 seconds.
  EXPECT_EQ(cerrojos.Esperas().back(), std::chrono::seconds(30));
  EXPECT_EQ(compartida->Copia().Vinculos[0].IntervaloSegundos, 300);
  EXPECT_EQ(almacen.Cargar().valor.Vinculos[0].IntervaloSegundos, 0);

  cerrojos.Liberar(std::string(config::kCerrojoConfig));
  servidor.Forzar("reporte", {200, R"({"continuo": true})", {}, 1});
  ASSERT_FALSE(a->Ciclo());
  const config::Vinculo guardado = almacen.Cargar().valor.Vinculos[0];
  // The second answer only changed continuo; 300 reaches the file now because the save also
  // carries the change left over from before.
  EXPECT_EQ(guardado.IntervaloSegundos, 300);
  EXPECT_TRUE(guardado.Continuo);
}

}  // namespace
}  // namespace agent
