// The RustDesk operations against fakes of the platform: the command lines they run, the
// service states they wait for (on a clock that moves by itself at each pause), the registry
// and Startup entries they remove or hide, and the errors they give, a stop's included.
#include "remoto/rustdesk.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/ruta.h"
#include "base/texto.h"
#include "support/plataforma_remota_falsa.h"

namespace remoto {
namespace {

using namespace std::chrono_literals;
using plataforma::MarchaServicio;
using plataforma::ResultadoProceso;
using Lineas = std::vector<std::string>;

// The connection test registers its rows and its failure under this text, so it has to agree word
// for word with the query SesionActiva sends.
constexpr const char* kWqlProcesos = "SELECT CommandLine, ProcessId FROM Win32_Process WHERE Name = 'rustdesk.exe'";

// The fakes come from the base: tests set up and read entorno, procesos, servicios, registro,
// archivos, wmi and reloj directly, and rd works on the same ones through Plataforma().
class RustDeskTest : public ::testing::Test, protected pruebas::PlataformaRemotaFalsa {
 protected:
  RustDeskTest() {
    // Set after rd is built, since member initializers run before this body, so rd has to read the
    // environment when it is asked for a path and not keep one from its construction.
    entorno.variables["ProgramFiles"] = "C:\\Program Files";
    entorno.variables["ProgramData"] = "C:\\ProgramData";
  }

  // RustDesk's own command lines answer what the table says; taskkill succeeds.
  void Responder(std::function<ResultadoProceso(const std::vector<std::string>&)> rustdesk) {
    // The executable is compared at call time, so the answers follow a later change of
    // ProgramFiles. Another program gets a default result and no error.
    procesos.responder = [this, rustdesk](const plataforma::PedidoProceso& p) -> base::Resultado<ResultadoProceso> {
      if (p.ejecutable == Exe()) return {rustdesk(p.argumentos), {}};
      return {{}, {}};
    };
  }
  // The second field is the time-out mark, false here; cases that need a child that did not answer
  // build the result by hand with true.
  static ResultadoProceso Salida(std::string texto, int codigo = 0) { return {codigo, false, std::move(texto), ""}; }
  std::string Exe() const { return base::Utf8DeRuta(rd.RutaExe()); }
  // Written as Lineas() gives a command: the executable, then each argument in brackets. The path
  // is joined by std::filesystem, so its separator is that of the system running the test.
  std::string Taskkill() const {
    return base::Utf8DeRuta(std::filesystem::path("C:\\Windows\\System32") / "taskkill.exe") +
           " [/F] [/T] [/IM] [rustdesk.exe]";
  }
  // Tests call it again to put the service in a new state. With the default manual start and no
  // delay, AsegurarInicioManual finds nothing to change.
  void CrearServicio(MarchaServicio marcha, plataforma::InicioServicio inicio = plataforma::InicioServicio::Manual) {
    fakes::ServiciosFalsos::Servicio s;
    s.marcha = marcha;
    s.config = {inicio, false};
    servicios.Crear(kServicioRustDesk, s);
  }
  // The clock moves only by the pauses rd makes, so this is the sum of its waits since the test
  // began. A test with an earlier wait subtracts a reading taken before.
  base::Duracion Pasado() const { return reloj->Monotono(); }

  // Shares the fixture's clock, which moves by itself; the stop test needs a still one and builds
  // its own RustDesk.
  RustDesk rd{Plataforma()};
};

TEST_F(RustDeskTest, TheExecutableIsUnderProgramFilesOrItsDefault) {
  const std::pair<const char*, std::filesystem::path> casos[] = {
      {"D:\\Programas", std::filesystem::path("D:\\Programas") / "RustDesk" / "rustdesk.exe"},
      {"", std::filesystem::path("C:\\Program Files") / "RustDesk" / "rustdesk.exe"},
  };
  // One rd serves both cases, so the second also shows that the path is worked out again after the
  // variable changes. Its file is not there yet, which is why Instalado starts false each time.
  for (const auto& [variable, ruta] : casos) {
    entorno.variables["ProgramFiles"] = variable;
    EXPECT_EQ(rd.RutaExe(), ruta.lexically_normal()) << variable;
    EXPECT_FALSE(rd.Instalado());
    archivos.PonerArchivo(rd.RutaExe(), "MZ");
    EXPECT_TRUE(rd.Instalado());
  }
}

// What "--get-id" prints, and what comes of it.
TEST_F(RustDeskTest, AnIDIsSixToTwelveDigitsAndAnythingElseIsQuoted) {
  struct Caso {
    ResultadoProceso proceso;
    std::string id;
    std::string error;
  };
  // Both bounds are tried from each side: 6 and 12 digits pass, 5 and 13 do not. Outer white space
  // goes before the check and before quoting, so "12345\n" is quoted as "12345". Exit code 1
  // rejects even a good ID, and the time-out mark wins over the code 1 that comes with it.
  const Caso casos[] = {
      {Salida("123456789\r\n"), "123456789", ""},
      {Salida("  123456\n"), "123456", ""},
      {Salida("123456789012"), "123456789012", ""},
      {Salida("12345\n"), "", "RustDesk no devolvió un ID válido (\"12345\")"},
      {Salida("1234567890123"), "", "RustDesk no devolvió un ID válido (\"1234567890123\")"},
      {Salida("123456789 listo"), "", "RustDesk no devolvió un ID válido (\"123456789 listo\")"},
      {Salida(""), "", "RustDesk no devolvió un ID válido (\"\")"},
      {Salida("\nAdministrator privileges required to run this\n"), "",
       "Administrator privileges required to run this"},
      {Salida("123456789", 1), "", "rustdesk.exe terminó con el código 1"},
      {{1, true, "", ""}, "", "RustDesk no respondió (--get-id)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.proceso.salida);
    Responder([&c](const auto&) { return c.proceso; });
    auto [id, err] = rd.LeerID();
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(err.Mensaje(), c.error);
  }
  // The limit and the capture are looked at on the last case's request; without captured output
  // there would be no ID to read.
  const auto pedido = procesos.Pedidos().back();
  EXPECT_EQ(pedido.limite, std::chrono::milliseconds(20000));
  EXPECT_TRUE(pedido.capturarSalida);
}

// The four options in order; the first failure stops them and is named, with the option's
// value in a time-out's message.
TEST_F(RustDeskTest, OptionsAreSetInOrderUntilOneFails) {
  // The key carries "=", "+" and "/" to show that it reaches the command line unchanged, as one
  // argument.
  const Servidor s{"rd.ejemplo.com", "clave=+/"};
  Responder([](const auto&) { return Salida(""); });
  ASSERT_FALSE(rd.Configurar(s));
  const std::string exe = Exe();
  // Reading Lineas() also empties the record, so the count of 3 further down is of the second run
  // alone.
  EXPECT_EQ(procesos.Lineas(),
            (Lineas{exe + " [--option] [approve-mode] [click]",
                    exe + " [--option] [custom-rendezvous-server] [rd.ejemplo.com]",
                    exe + " [--option] [relay-server] [rd.ejemplo.com]", exe + " [--option] [key] [clave=+/]"}));

  // a[0] is "--option" and a[1] the option's name, so the first two calls succeed and the third
  // times out.
  Responder([](const std::vector<std::string>& a) {
    return a[1] == "relay-server" ? ResultadoProceso{1, true, "", ""} : Salida("");
  });
  EXPECT_EQ(rd.Configurar(s).Mensaje(),
            "opción relay-server: RustDesk no respondió (--option relay-server rd.ejemplo.com)");
  EXPECT_EQ(procesos.Lineas().size(), 3U) << "approve-mode and the rendezvous server stay set; the key is not tried";

  // The exit code is 0 here: the text about privileges alone makes it a failure, and the very
  // first option is the one named.
  Responder([](const auto&) { return Salida("privileges required"); });
  EXPECT_EQ(rd.Configurar(s).Mensaje(), "opción approve-mode: privileges required");
}

TEST_F(RustDeskTest, EncenderStartsTheServiceWhenNeededThenReadsTheID) {
  struct Caso {
    const char* que;
    MarchaServicio marcha;
    int consultasHastaCorrer;
    bool noArranca;
    int lecturasFallidas;
    std::string id;
    std::string error;
    Lineas llamadas;
  };
  // In "stopped", one look finds the service down, then the start is followed by three looks, as
  // consultasHastaCorrer is 3, and the ID comes on the third read after two empty ones. A running
  // service gets no start, and a refused start is followed by neither a look nor a read.
  const Caso casos[] = {
      {"running", MarchaServicio::Corriendo, 0, false, 0, "987654321", "", {"Marcha RustDesk"}},
      {"stopped",
       MarchaServicio::Detenido,
       3,
       false,
       2,
       "987654321",
       "",
       {"Marcha RustDesk", "Arrancar RustDesk", "Marcha RustDesk", "Marcha RustDesk", "Marcha RustDesk"}},
      {"refused",
       MarchaServicio::Detenido,
       0,
       true,
       0,
       "",
       "no arrancó el servicio de RustDesk: StartServiceW(RustDesk): el servicio no arrancó (código 1053)",
       {"Marcha RustDesk", "Arrancar RustDesk"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    CrearServicio(c.marcha);
    // The fake's start behaviour is set after CrearServicio, which puts a new service in place.
    // The calls recorded so far are then dropped, so the comparison below covers Encender alone.
    servicios.Cambiar(kServicioRustDesk, [&c](auto& s) {
      s.consultasHastaCorrer = c.consultasHastaCorrer;
      s.noArranca = c.noArranca;
    });
    (void)servicios.Llamadas();
    // Counts down across reads: with 2, the tests 2 > 0 and 1 > 0 give empty output and 0 > 0
    // gives the ID.
    int fallos = c.lecturasFallidas;
    Responder([&fallos](const auto&) { return fallos-- > 0 ? Salida("") : Salida("987654321\n"); });
    auto [id, err] = rd.Encender();
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(err.Mensaje(), c.error);
    EXPECT_EQ(servicios.Llamadas(), c.llamadas);
  }
}

// A service that never comes up gives up after 30 s; an ID that never comes, after 15 reads
// with a 2 s pause after each, with the last read's error.
TEST_F(RustDeskTest, EncenderGivesUpOnAServiceThatNeverRunsAndOnAnIDThatNeverComes) {
  CrearServicio(MarchaServicio::Detenido);
  // Far more looks than fit in the wait, so the service stays on its way up until the limit.
  servicios.Cambiar(kServicioRustDesk, [](auto& s) { s.consultasHastaCorrer = 1000000; });
  EXPECT_EQ(rd.Encender().error.Mensaje(), "el servicio de RustDesk no llegó a arrancar");
  EXPECT_EQ(Pasado(), 30s);

  CrearServicio(MarchaServicio::Corriendo);
  Responder([](const auto&) { return Salida("no listo"); });
  const base::Duracion antes = Pasado();
  EXPECT_EQ(rd.Encender().error.Mensaje(), "RustDesk no devolvió un ID válido (\"no listo\")");
  // The first Encender gave up before asking for an ID, so these requests are the second one's
  // reads alone: 15 reads by 2 s make the 30 s below.
  EXPECT_EQ(procesos.Pedidos().size(), 15U);
  EXPECT_EQ(Pasado() - antes, 30s);
}

TEST_F(RustDeskTest, ApagarStopsTheServiceEndsEveryProcessAndFailsWhileItStillRuns) {
  // Only the start of the message is compared; what follows is the detail of the failed open.
  EXPECT_TRUE(rd.Apagar().Mensaje().starts_with("RustDesk no tiene su servicio instalado: OpenServiceW(RustDesk)"));
  EXPECT_EQ(procesos.Lineas(), Lineas{}) << "no taskkill without the service";

  CrearServicio(MarchaServicio::Corriendo);
  // The service goes down within the wait, after two looks, and taskkill still runs: stopping the
  // service does not stand in for ending the processes.
  servicios.Cambiar(kServicioRustDesk, [](auto& s) { s.consultasHastaDetener = 2; });
  ASSERT_FALSE(rd.Apagar());
  EXPECT_EQ(servicios.Ver(kServicioRustDesk)->marcha, MarchaServicio::Detenido);
  EXPECT_EQ(procesos.Lineas(), Lineas{Taskkill()}) << "by full path in the system directory";

  // A stop that never completes: after the 20 s wait and taskkill, it is still on.
  CrearServicio(MarchaServicio::Corriendo);
  servicios.Cambiar(kServicioRustDesk, [](auto& s) { s.consultasHastaDetener = 1000000; });
  const base::Duracion antes = Pasado();
  EXPECT_EQ(rd.Apagar().Mensaje(), "RustDesk sigue en marcha después de apagarlo");
  // Exactly the wait for the stop: the last look after taskkill adds no pause of its own.
  EXPECT_EQ(Pasado() - antes, 20s);
  EXPECT_EQ(procesos.Lineas(), Lineas{Taskkill()});

  CrearServicio(MarchaServicio::Detenido);
  (void)servicios.Llamadas();
  // Two looks, one to decide whether a stop is needed and one to confirm the result at the end.
  ASSERT_FALSE(rd.Apagar());
  EXPECT_EQ(servicios.Llamadas(), (Lineas{"Marcha RustDesk", "Marcha RustDesk"})) << "no stop control";
}

// A fresh install: the service made by RustDesk itself, set to manual start, the tray's
// autostart gone (Startup link and Run values), the duplicate uninstall entry hidden, stopped.
TEST_F(RustDeskTest, PrepararLeavesRustDeskDormant) {
  // The service appears only when RustDesk is run with --install-service, and it comes up running,
  // automatic and delayed, so each of the three has to be undone by Preparar.
  Responder([this](const std::vector<std::string>& a) {
    if (a == Lineas{"--install-service"}) {
      fakes::ServiciosFalsos::Servicio s;
      s.marcha = MarchaServicio::Corriendo;
      s.config = {plataforma::InicioServicio::Automatico, true};
      servicios.Crear(kServicioRustDesk, s);
    }
    return Salida("");
  });
  const std::filesystem::path bandeja = std::filesystem::path("C:\\ProgramData") / "Microsoft" / "Windows" /
                                        "Start Menu" / "Programs" / "Startup" / "RustDesk Tray.lnk";
  // Stored under the normalized path, the same form that is looked up after Preparar.
  archivos.PonerArchivo(bandeja.lexically_normal(), "lnk");
  struct Valor {
    const char* nombre;
    std::string dato;
    bool queda;
  };
  // The data decides, not the value's name: a value goes when it runs RustDesk's executable, in
  // any letter case, with "--tray" in lower case. "Otra" therefore goes, while "Mayusculas" stays
  // for its "--TRAY".
  const Valor valores[] = {
      {"RustDesk", R"("C:\Program Files\RustDesk\rustdesk.exe" --tray)", false},
      {"Otra", R"("C:\PROGRAM FILES\RUSTDESK\RUSTDESK.EXE" --tray)", false},
      {"SinBandeja", R"("C:\Program Files\RustDesk\rustdesk.exe")", true},
      {"Mayusculas", R"("C:\Program Files\RustDesk\rustdesk.exe" --TRAY)", true},
      {"Ajena", R"("C:\Otro\otro.exe" --tray)", true},
  };
  for (const Valor& v : valores) registro.Poner(kClaveInicio, v.nombre, v.dato);
  // A number among the Run values must neither stop the clean-up nor be removed by it.
  registro.Poner(kClaveInicio, "Numero", std::uint32_t{7});
  const std::string desinstalar = kClaveDesinstalar;
  // The installer's entry, a product code with the name in lower case; its presence is what lets
  // RustDesk's own entry be hidden.
  registro.Poner(desinstalar + "\\{5E5C1A3B-0000-4000-8000-000000000001}", "DisplayName", "rustdesk");
  registro.Poner(kEntradaPropiaRustDesk, "DisplayName", "RustDesk");

  ASSERT_FALSE(rd.Preparar());
  const auto s = servicios.Ver(kServicioRustDesk);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->config.inicio, plataforma::InicioServicio::Manual);
  EXPECT_FALSE(s->config.retrasado);
  EXPECT_EQ(s->marcha, MarchaServicio::Detenido);
  EXPECT_EQ(archivos.TipoDe(bandeja.lexically_normal()), plataforma::TipoEntrada::NoExiste);
  for (const Valor& v : valores)
    EXPECT_EQ(registro.LeerTexto(kClaveInicio, v.nombre).valor.has_value(), v.queda) << v.nombre;
  EXPECT_EQ(registro.LeerDword(kClaveInicio, "Numero").valor, 7U);
  EXPECT_EQ(registro.LeerDword(kEntradaPropiaRustDesk, "SystemComponent").valor, 1U);
  // The install comes first and taskkill last, as part of the stop that leaves RustDesk off.
  EXPECT_EQ(procesos.Lineas(), (Lineas{Exe() + " [--install-service]", Taskkill()}));
}

// The duplicate entry is hidden only beside an installer's entry (a "{...}" key named
// RustDesk in any letter case), and never created.
TEST_F(RustDeskTest, TheDuplicateEntryIsHiddenOnlyBesideTheInstallersOwn) {
  CrearServicio(MarchaServicio::Detenido, plataforma::InicioServicio::Manual);
  const std::string desinstalar = kClaveDesinstalar;
  struct Caso {
    const char* que;
    std::string subclave;
    bool propia;  // RustDesk's own entry exists
    std::optional<std::uint32_t> oculta;
  };
  // The second case has the right name under a key that is no product code. The third has nothing
  // to hide, and writing SystemComponent there would create the key.
  const Caso casos[] = {
      {"installer entry", "{5E5C1A3B-0000-4000-8000-000000000001}", true, 1U},
      {"not a product code", "RustDeskCopia", true, std::nullopt},
      {"no entry of its own", "{5E5C1A3B-0000-4000-8000-000000000001}", false, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    (void)registro.BorrarArbol(desinstalar);
    // The uninstall tree was just deleted, so neither the hidden mark nor an entry passes from one
    // case to the next.
    registro.Poner(desinstalar + "\\" + c.subclave, "DisplayName", "RUSTDESK");
    if (c.propia) registro.Poner(kEntradaPropiaRustDesk, "DisplayName", "RustDesk");
    ASSERT_FALSE(rd.Preparar());
    EXPECT_EQ(registro.LeerDword(kEntradaPropiaRustDesk, "SystemComponent").valor, c.oculta);
    // Tells a missing value from a missing key: in the third case the key itself must still be
    // absent.
    EXPECT_EQ(registro.Existe(kEntradaPropiaRustDesk), c.propia);
  }
}

TEST_F(RustDeskTest, PrepararFailsWhenRustDeskMakesNoServiceAndLeavesAManualOneAlone) {
  EXPECT_EQ(rd.Preparar().Mensaje(), "RustDesk no creó su servicio de Windows (--install-service)");
  // The fake child takes no time, so the 60 s are all spent looking for the service after it
  // ended. The 90 s below are the child's own limit.
  EXPECT_EQ(Pasado(), 60s);
  EXPECT_EQ(procesos.Pedidos().front().limite, std::chrono::milliseconds(90000));

  CrearServicio(MarchaServicio::Detenido, plataforma::InicioServicio::Manual);
  (void)servicios.Llamadas();
  ASSERT_FALSE(rd.AsegurarInicioManual());
  // One read of the configuration and no write, since the service is already manual and not
  // delayed.
  EXPECT_EQ(servicios.Llamadas(), Lineas{"Configuracion RustDesk"}) << "nothing written";
}

// The stop reaches RustDesk wherever it waits: between two looks at its service (made,
// started, stopped), between two reads of the ID, in a child that hangs. The operation runs
// on a thread of its own, as under the agent's service, on a clock that moves only when told;
// once the operation waits, the stop comes from the test's thread and the operation ends with
// the stop's error, having run nothing more.
TEST_F(RustDeskTest, AStopEndsAnOperationWhereverItWaits) {
  // Held by reference in colgar and replaced for each case, so a hung child sleeps on the clock of
  // the case being run.
  auto quieto = std::make_shared<fakes::RelojFalso>();
  // A child that hangs until its stop (one without a stop would hang the test: it fails).
  const auto colgar = [&quieto](const plataforma::PedidoProceso& p) -> base::Resultado<ResultadoProceso> {
    // A request without a stop token fails at once, because the sleep below has no limit and ends
    // only by the stop.
    if (!p.detener.stop_possible()) return {{}, base::NewError("sin parada")};
    (void)quieto->Dormir(p.detener, base::kSinLimite);
    // Gives no error, like a child that ended well, so the stop's error expected below does not
    // come from here.
    return {};
  };
  const auto encender = [](RustDesk& r) { return r.Encender().error; };
  struct Caso {
    const char* que;
    std::function<void()> preparar;
    std::function<base::Error(RustDesk&)> operacion;
    Lineas ordenes;
  };
  // The last field lists the commands run up to the stop. "service never stops" lists none: once
  // stopped, Apagar must not go on to taskkill. "hung option" lists the first option only.
  const Caso casos[] = {
      {"service never made", [] {}, [](RustDesk& r) { return r.Preparar(); }, {Exe() + " [--install-service]"}},
      {"service never starts",
       [this] {
         CrearServicio(MarchaServicio::Detenido);
         servicios.Cambiar(kServicioRustDesk, [](auto& s) { s.consultasHastaCorrer = 1000000; });
       },
       encender,
       {}},
      {"ID never comes",
       [this] {
         CrearServicio(MarchaServicio::Corriendo);
         Responder([](const auto&) { return Salida("no listo"); });
       },
       encender,
       {Exe() + " [--get-id]"}},
      {"service never stops",
       [this] {
         CrearServicio(MarchaServicio::Corriendo);
         servicios.Cambiar(kServicioRustDesk, [](auto& s) { s.consultasHastaDetener = 1000000; });
       },
       [](RustDesk& r) { return r.Apagar(); },
       {}},
      {"hung option",
       [&] { procesos.responder = colgar; },
       [](RustDesk& r) {
         return r.Configurar({"rd.ejemplo.com", "clave"});
       },
       {Exe() + " [--option] [approve-mode] [click]"}},
      {"hung taskkill",
       [&] {
         CrearServicio(MarchaServicio::Detenido);
         procesos.responder = colgar;
       },
       [](RustDesk& r) { return r.Apagar(); },
       {Taskkill()}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    // Each case starts without a service or a responder; preparar then adds what it needs, and
    // "service never made" relies on finding nothing.
    servicios.Borrar(kServicioRustDesk);
    procesos.responder = nullptr;
    c.preparar();
    quieto = std::make_shared<fakes::RelojFalso>();
    // A stop_source cannot be reset once its stop is requested, so each case takes a new one,
    // before Plataforma() is called.
    parar = std::stop_source();
    PlataformaRemota p = Plataforma();
    p.reloj = quieto;
    RustDesk conParada(p);
    const base::Error err = DetenerAlEsperar(*quieto, [&] { return c.operacion(conParada); });
    // Compared with Is and not by message, as the operation may add its own context around the
    // stop's error.
    EXPECT_TRUE(base::Is(err, ErrOperacionDetenida)) << err.Mensaje();
    EXPECT_EQ(procesos.Lineas(), c.ordenes);
  }
}

TEST_F(RustDeskTest, OnAndConnectedAreReadFromTheServiceAndTheProcesses) {
  EXPECT_FALSE(rd.Encendido());
  CrearServicio(MarchaServicio::Corriendo);
  EXPECT_TRUE(rd.Encendido());
  // A service on its way down already counts as off.
  CrearServicio(MarchaServicio::Deteniendose);
  EXPECT_FALSE(rd.Encendido());

  // Only RustDesk's own executable, where it is installed (letter case aside), running the
  // connection manager counts: any user can start a program of that name with that argument.
  const std::string espacio(plataforma::kEspacioWmiPorDefecto);
  const std::string instalado = R"("C:\Program Files\RustDesk\rustdesk.exe")";
  // The image found by process id decides, whatever the command line says. 11 is the right path in
  // capitals; 21 lies below the install folder and ends in the same file name, so neither a prefix
  // nor the name is enough.
  procesos.imagenes = {{10, rd.RutaExe()},
                       {11, base::Mayusculas(base::Utf8DeRuta(rd.RutaExe()))},
                       {20, R"(C:\Users\ana\Downloads\rustdesk.exe)"},
                       {21, rd.RutaExe().parent_path() / "rustdesk.exe.old" / "rustdesk.exe"}};
  using Fila = fakes::WmiFalso::Fila;
  const auto proceso = [](std::string linea, std::uint64_t pid) {
    return Fila{{"CommandLine", std::move(linea)}, {"ProcessId", pid}};
  };
  struct Caso {
    std::vector<Fila> filas;
    bool conectado;
  };
  // A row without a command line is passed over and the search goes on, as in the third case. A
  // row without a process id does not count, since its image cannot be looked up.
  const Caso casos[] = {
      {{}, false},
      {{proceso(instalado + " --service", 10), proceso(instalado + " --tray", 10), {}}, false},
      {{{}, proceso(instalado + " --cm", 10)}, true},
      {{proceso(instalado + " --cm", 11)}, true},
      {{proceso(instalado + " --cm", 20), proceso("rustdesk.exe --cm", 21)}, false},
      {{proceso(instalado + " --cm", 30)}, false},  // ended before its image could be read
      {{{{"CommandLine", instalado + " --cm"}}}, false},
  };
  for (const Caso& c : casos) {
    wmi.Responder(espacio, kWqlProcesos, c.filas);
    EXPECT_EQ(rd.SesionActiva(), c.conectado);
  }
  // A failed query reads as no session, not as an error.
  wmi.Fallar(espacio, kWqlProcesos, base::NewError("WMI no responde"));
  EXPECT_FALSE(rd.SesionActiva());
}

}  // namespace
}  // namespace remoto
