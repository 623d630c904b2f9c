// RustDesk's installation and removal: the installer downloaded over real loopback HTTP from
// the HTTP peer (redirects, no length, 404, a body cut short, a wrong digest), msiexec and
// RustDesk's own command lines answered by a stand-in, files, registry and services faked;
// each child's time limit, and the stop that ends either operation wherever it is.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/ajustes_compilacion.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "contratos/par_http.h"
#include "remoto/sistema.h"
#include "support/plataforma_remota_falsa.h"

namespace remoto {
namespace {

using plataforma::ResultadoProceso;
using Lineas = std::vector<std::string>;

std::string Sha256De(const std::string& datos) {
  plataforma::posix::Sha256OpenSsl sha;
  auto calculo = sha.Nuevo().valor;
  (void)calculo->Agregar(datos);
  return plataforma::HexSha256(calculo->Terminar().valor);
}

class InstalacionTest : public ::testing::Test, protected pruebas::EquipoFalso {
 protected:
  InstalacionTest() {
    // msiexec installs (or removes) as told; RustDesk's own command lines succeed.
    procesos.responder = [this](const plataforma::PedidoProceso& p) -> base::Resultado<ResultadoProceso> {
      if (p.ejecutable == Msiexec() && msiexecCuelga) {
        // Until the stop ends it; without one it would hang the test, so it fails instead.
        if (!p.detener.stop_possible()) return {{}, base::NewError("sin parada")};
        (void)reloj->Dormir(p.detener, base::kSinLimite);
        return {};
      }
      if (p.ejecutable == Msiexec() && p.argumentos.at(0) == "/i") {
        instaladorRetenido = archivos.Borrar(Instalador());  // must fail: it is held
        archivos.PonerArchivo(Log(), "registro de msiexec");
        if (msiexecInstala) PonerRustDesk(false);  // the mark is the agent's to write
        return {{codigoMsiexec, false, "", ""}, {}};
      }
      if (p.ejecutable == Msiexec() && p.argumentos.at(0) == "/x") {
        if (msiexecQuita) Quitar();
        return {{codigoMsiexec, false, "", ""}, {}};
      }
      if (p.ejecutable == Exe() && p.argumentos == Lineas{"--uninstall"}) {
        if (desinstalarQuita) {
          Quitar();
          (void)registro.BorrarArbol(kEntradaPropiaRustDesk);  // its own entry goes with it
        }
        return {{codigoDesinstalar, false, "", ""}, {}};
      }
      return {{}, {}};
    };
  }

  std::string Url(const std::string& ruta) const {
    return "http://127.0.0.1:" + std::to_string(contratos::PuertosParHttp().http) + ruta;
  }
  RustDesk Con(const std::string& ruta, const std::string& sha) { return RustDesk(Plataforma(), {Url(ruta), sha}); }
  std::string Exe() const { return base::Utf8DeRuta(std::filesystem::path("/pf/RustDesk/rustdesk.exe")); }
  static std::string Msiexec() {
    return base::Utf8DeRuta(std::filesystem::path("C:\\Windows\\System32") / "msiexec.exe");
  }
  static std::string Taskkill() {
    return base::Utf8DeRuta(std::filesystem::path("C:\\Windows\\System32") / "taskkill.exe");
  }
  // The programs run, in order.
  Lineas Programas() {
    Lineas r;
    for (const auto& p : procesos.Pedidos()) r.push_back(p.ejecutable);
    return r;
  }
  static std::filesystem::path Dir() { return "/datos/Corvialtex/Agent"; }
  static std::filesystem::path Instalador() {
    return Dir() / base::Sprintf("rustdesk-%s.msi", base::ajustes::kVersionRustDesk);
  }
  static std::filesystem::path Log() { return LogInstalacionRustDesk(); }
  // RustDesk as the agent's installation leaves it, its mark included.
  void Instalar() { PonerRustDesk(true); }
  bool Hay(const std::filesystem::path& archivo) const {
    return archivos.TipoDe(archivo) == plataforma::TipoEntrada::Archivo;
  }
  void Quitar() {
    (void)archivos.Borrar(Exe());
    servicios.Borrar(kServicioRustDesk);
    (void)registro.BorrarArbol(std::string(kClaveDesinstalar) + "\\" + kCodigoProductoRustDesk);
  }
  // The command lines run, msiexec's first.
  Lineas Ordenes() { return procesos.Lineas(); }

  int codigoMsiexec = 0;
  bool msiexecCuelga = false;
  bool msiexecInstala = true;
  bool msiexecQuita = true;
  bool desinstalarQuita = true;  // RustDesk's own --uninstall removes it
  int codigoDesinstalar = 0;     // and answers this
  base::Error instaladorRetenido;
};

struct Aviso {
  std::int64_t bajado, total;
};

// Through a redirect chain, or without an announced length: progress up to the whole file,
// the silent installation with its log, RustDesk prepared, and no installer left behind.
TEST_F(InstalacionTest, DownloadsVerifiesInstallsSilentlyAndPrepares) {
  const std::string cuerpo(300000, 'x');
  for (const auto& [ruta, total] : {std::pair<std::string, std::int64_t>{"/saltos/2/grande/300000", 300000},
                                    std::pair<std::string, std::int64_t>{"/sinlargo/300000", -1}}) {
    SCOPED_TRACE(ruta);
    for (const int codigo : {0, kExitoConReinicio}) {
      codigoMsiexec = codigo;
      Quitar();
      std::vector<Aviso> avisos;
      RustDesk rd = Con(ruta, Sha256De(cuerpo));
      const base::Error err = rd.Instalar(Dir(), [&](std::int64_t b, std::int64_t t) { avisos.push_back({b, t}); });
      ASSERT_FALSE(err) << err.Mensaje();
      ASSERT_FALSE(avisos.empty());
      EXPECT_EQ(avisos.back().bajado, 300000);
      EXPECT_EQ(avisos.back().total, total);
      EXPECT_TRUE(instaladorRetenido) << "the installer could be deleted while msiexec ran";
      EXPECT_EQ(archivos.TipoDe(Instalador()), plataforma::TipoEntrada::NoExiste);
      const Lineas ordenes = Ordenes();
      ASSERT_FALSE(ordenes.empty());
      EXPECT_EQ(ordenes[0], Msiexec() + " [/i] [" + base::Utf8DeRuta(Instalador()) +
                                "] [/qn] [/norestart] [CREATESTARTMENUSHORTCUTS=N] [CREATEDESKTOPSHORTCUTS=N] "
                                "[INSTALLPRINTER=N] [/l*v] [" +
                                base::Utf8DeRuta(Log()) + "]");
      EXPECT_EQ(servicios.Ver(kServicioRustDesk)->config.inicio, plataforma::InicioServicio::Manual) << "prepared";
      EXPECT_EQ(archivos.Contenido(MarcaRustDesk()), MarcaDe()) << "the mark names this installation";
      EXPECT_TRUE(rd.InstaladoPorAgente(Dir()));
    }
  }
}

// Nothing that fails to download or to match its digest reaches msiexec, and no installer is
// left behind; a failed installation names its log. None marks a RustDesk as the agent's,
// not even one that a failing msiexec left in place with its log beside it.
TEST_F(InstalacionTest, EveryFailureIsToldAndNoneLeavesTheInstaller) {
  const std::string cuerpo(5000, 'x');
  const std::string log = base::Utf8DeRuta(Log());
  struct Caso {
    std::string ruta;
    std::string sha;
    int codigo;
    bool instala;
    std::string error;
    bool corrioMsiexec;
  };
  const Caso casos[] = {
      {"/estado/404", Sha256De(cuerpo), 0, true, "descargar RustDesk: GitHub respondió 404", false},
      {"/grande/5000", std::string(64, '0'), 0, true,
       "descargar RustDesk: el archivo descargado no es el oficial (SHA-256 " + Sha256De(cuerpo) + ")", false},
      {"/corto/200/5000", Sha256De(cuerpo), 0, true,
       "descargar RustDesk: GET " + Url("/corto/200/5000") + ": la descarga se cortó tras 5000 bytes", false},
      {"/grande/5000", Sha256De(cuerpo), 1603, true,
       "el instalador de RustDesk falló (msiexec terminó con el código 1603); detalle en " + log, true},
      {"/grande/5000", Sha256De(cuerpo), 0, false,
       "el instalador terminó pero no está " + Exe() + "; detalle en " + log, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ruta + " " + std::to_string(c.codigo));
    Quitar();
    codigoMsiexec = c.codigo;
    msiexecInstala = c.instala;
    RustDesk rd = Con(c.ruta, c.sha);
    EXPECT_EQ(rd.Instalar(Dir(), nullptr).Mensaje(), c.error);
    EXPECT_EQ(archivos.TipoDe(Instalador()), plataforma::TipoEntrada::NoExiste);
    const Lineas ordenes = Ordenes();
    EXPECT_EQ(!ordenes.empty() && ordenes[0].starts_with(Msiexec()), c.corrioMsiexec);
    EXPECT_FALSE(rd.InstaladoPorAgente(Dir()));
    (void)archivos.Borrar(Log());
    (void)archivos.Borrar(MarcaRustDesk());
  }
}

// The data folders are made the administrators' before anything is written there; a folder
// that cannot be protected gets no download, and an installer whose path leads elsewhere than
// the file checked (a link swapped in on the way) never reaches msiexec.
TEST_F(InstalacionTest, TheFolderIsProtectedFirstAndTheCheckedFileIsTheOneInstalled) {
  const std::string cuerpo(5000, 'x');
  Quitar();
  ASSERT_FALSE(Con("/grande/5000", Sha256De(cuerpo)).Instalar(Dir(), nullptr));
  EXPECT_EQ(protecciones, 1);

  Quitar();
  (void)Ordenes();
  falloProteger = base::NewError("SetSecurityInfo: acceso denegado");
  EXPECT_EQ(Con("/grande/5000", Sha256De(cuerpo)).Instalar(Dir(), nullptr).Mensaje(),
            "instalar RustDesk: SetSecurityInfo: acceso denegado");
  falloProteger = {};
  EXPECT_TRUE(Ordenes().empty());

  Quitar();
  archivos.DesviarRutaFinal(Instalador(), "/datos/otra/rustdesk.msi");
  // The fake names real paths in lower case.
  EXPECT_EQ(Con("/grande/5000", Sha256De(cuerpo)).Instalar(Dir(), nullptr).Mensaje(),
            "descargar RustDesk: el instalador retenido está en /datos/otra/rustdesk.msi y no en " +
                base::Minusculas(base::Utf8DeRuta(Instalador())));
  EXPECT_TRUE(Ordenes().empty());
  EXPECT_EQ(archivos.TipoDe(Instalador()), plataforma::TipoEntrada::NoExiste);
}

// The package goes by its product code. RustDesk's own removal runs when there is none, or
// when the package left the executable in place whatever msiexec answered (an error, success,
// or success once the PC restarts). Only a RustDesk really gone is a success, and only then do
// the marks of the agent's installation go; one that msiexec finishes at the next restart is
// told as such and stays the agent's.
TEST_F(InstalacionTest, RemovalSucceedsOnlyOnceRustDeskIsGoneAndOnlyThenTakesTheMarksAlong) {
  const std::string sigue = "RustDesk sigue en " + Exe() + " después de quitarlo";
  const std::string alReiniciar = ErrQuitadoAlReiniciar.Mensaje();
  struct Caso {
    const char* que;
    bool conPaquete;
    int codigoMsiexec;
    bool msiexecQuita;
    bool propiaQuita;
    int codigoPropio;
    std::string error;
    Lineas ordenesRustDesk;
  };
  const Caso casos[] = {
      {"package", true, 0, true, true, 0, "", {}},
      {"package, restart required", true, kExitoConReinicio, true, true, 0, "", {}},
      {"package failed and left it", true, 1603, false, true, 0, "", {"--uninstall"}},
      {"package succeeded but left it", true, 0, false, true, 0, "", {"--uninstall"}},
      {"package left it for the restart", true, kExitoConReinicio, false, true, 0, "", {"--uninstall"}},
      {"removed at restart", true, kExitoConReinicio, false, false, 1, alReiniciar, {"--uninstall"}},
      {"removed at restart, own removal silent",
       true,
       kExitoConReinicio,
       false,
       false,
       0,
       alReiniciar,
       {"--uninstall"}},
      {"package succeeded, own removal fails",
       true,
       0,
       false,
       false,
       1,
       "rustdesk.exe terminó con el código 1",
       {"--uninstall"}},
      {"package succeeded, own removal leaves it", true, 0, false, false, 0, sigue, {"--uninstall"}},
      {"no package", false, 0, false, true, 0, "", {"--uninstall"}},
      {"no package, own removal fails",
       false,
       0,
       false,
       false,
       1,
       "rustdesk.exe terminó con el código 1",
       {"--uninstall"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Instalar();
    if (!c.conPaquete) {
      (void)registro.BorrarArbol(std::string(kClaveDesinstalar) + "\\" + kCodigoProductoRustDesk);
      archivos.PonerArchivo(MarcaRustDesk(), MarcaDe(std::string(base::ajustes::kVersionRustDesk), ""));
    }
    codigoMsiexec = c.codigoMsiexec;
    msiexecQuita = c.msiexecQuita;
    desinstalarQuita = c.propiaQuita;
    codigoDesinstalar = c.codigoPropio;
    RustDesk rd = Con("/grande/1", "");
    ASSERT_TRUE(rd.InstaladoPorAgente(Dir()));
    const base::Error err = rd.Desinstalar(Dir());
    EXPECT_EQ(err.Mensaje(), c.error);
    EXPECT_EQ(base::Is(err, ErrQuitadoAlReiniciar), c.error == alReiniciar);
    const bool queda = !c.error.empty();
    EXPECT_EQ(rd.Instalado(), queda);
    EXPECT_EQ(Hay(MarcaRustDesk()), queda);
    EXPECT_EQ(Hay(Log()), queda);
    EXPECT_EQ(registro.Existe(kEntradaPropiaRustDesk), queda);
    if (queda) EXPECT_TRUE(rd.InstaladoPorAgente(Dir())) << "still the agent's";
    Lineas propias;
    for (const auto& l : Ordenes()) {
      if (l.starts_with(Exe())) propias.push_back(l.substr(Exe().size() + 2, l.size() - Exe().size() - 3));
    }
    EXPECT_EQ(propias, c.ordenesRustDesk);
    Quitar();
    (void)archivos.Borrar(Log());
    (void)archivos.Borrar(MarcaRustDesk());
    (void)registro.BorrarArbol(kEntradaPropiaRustDesk);
  }
}

// Every child of an installation and a removal runs within its limit and with the operations'
// stop: msiexec 15 minutes, taskkill 2, RustDesk's own removal 90 s.
TEST_F(InstalacionTest, EveryChildRunsWithinItsLimitAndWithTheStop) {
  const std::map<std::string, std::chrono::milliseconds> limites = {
      {Msiexec(), std::chrono::minutes(15)}, {Taskkill(), std::chrono::minutes(2)}, {Exe(), std::chrono::seconds(90)}};
  RustDesk rd = Con("/grande/10", Sha256De(std::string(10, 'x')));
  ASSERT_FALSE(rd.Instalar(Dir(), nullptr));
  msiexecQuita = false;  // so that RustDesk's own removal runs too
  codigoMsiexec = 1603;
  ASSERT_FALSE(rd.Desinstalar(Dir()));
  std::set<std::string> vistos;
  for (const auto& p : procesos.Pedidos()) {
    SCOPED_TRACE(p.ejecutable);
    vistos.insert(p.ejecutable);
    EXPECT_EQ(p.limite, limites.at(p.ejecutable));
    EXPECT_TRUE(p.detener.stop_possible());
  }
  EXPECT_EQ(vistos.size(), limites.size());
}

// A stop while msiexec runs (it hangs until then) ends the installation or the removal with
// the stop's error and nothing run after it; the installer goes, the mark of the agent's
// installation stays with RustDesk.
TEST_F(InstalacionTest, AStopWhileMsiexecRunsEndsTheOperation) {
  msiexecCuelga = true;
  struct Caso {
    const char* que;
    bool instalado;
    std::function<base::Error(RustDesk&)> operacion;
    Lineas programas;
  };
  const Caso casos[] = {
      {"installation", false, [](RustDesk& r) { return r.Instalar(Dir(), nullptr); }, {Msiexec()}},
      {"removal", true, [](RustDesk& r) { return r.Desinstalar(Dir()); }, {Taskkill(), Msiexec()}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    c.instalado ? Instalar() : Quitar();
    parar = std::stop_source();
    RustDesk rd = Con("/grande/10", Sha256De(std::string(10, 'x')));
    const base::Error err = DetenerAlEsperar(*reloj, [&] { return c.operacion(rd); });
    EXPECT_TRUE(base::Is(err, ErrOperacionDetenida)) << err.Mensaje();
    EXPECT_EQ(Programas(), c.programas);
    EXPECT_EQ(archivos.TipoDe(Instalador()), plataforma::TipoEntrada::NoExiste);
    EXPECT_EQ(archivos.TipoDe(Log()) == plataforma::TipoEntrada::Archivo, c.instalado);
  }
}

// A stop while the installer comes (the server has gone silent in the middle of the body)
// ends the download at once: nothing is installed and nothing is left behind.
TEST_F(InstalacionTest, AStopDuringTheDownloadEndsTheInstallation) {
  RustDesk rd(Plataforma(), {Url("/goteo/5000"), Sha256De(std::string(5100, 'x')), std::chrono::minutes(1)});
  const base::Error err = rd.Instalar(Dir(), [this](std::int64_t, std::int64_t) { parar.request_stop(); });
  EXPECT_TRUE(base::Is(err, ErrOperacionDetenida)) << err.Mensaje();
  EXPECT_TRUE(base::Is(err, plataforma::ErrHttpCancelado)) << err.Mensaje();
  EXPECT_EQ(Programas(), Lineas{});
  EXPECT_EQ(archivos.TipoDe(Instalador()), plataforma::TipoEntrada::NoExiste);
}

// The agent's RustDesk is the installation its mark names: the same version from the same
// package, the executable of the same size. Without a mark, an older agent's msiexec log counts
// while the version installed is the agent's, and the mark is written then. RustDesk gone takes
// the mark and the log with it.
TEST_F(InstalacionTest, OnlyTheInstallationTheMarkNamesIsTheAgents) {
  const std::string version(base::ajustes::kVersionRustDesk);
  const std::string otroPaquete = std::string(kClaveDesinstalar) + "\\{0000AAAA-0000-4000-8000-000000000002}";
  struct Caso {
    const char* que;
    std::function<void()> cambio;  // after the agent's installation
    bool propio;
    std::string marcaDespues;  // "": none
  };
  const Caso casos[] = {
      {"as installed", [] {}, true, MarcaDe()},
      {"reinstalled, another size", [this] { archivos.PonerArchivo(ExeRustDesk(), "MZ del cliente"); }, false,
       MarcaDe()},
      {"another package",
       [this, version, otroPaquete] {
         (void)registro.BorrarArbol(std::string(kClaveDesinstalar) + "\\" + kCodigoProductoRustDesk);
         registro.Poner(otroPaquete, "DisplayName", "RustDesk");
         registro.Poner(otroPaquete, "DisplayVersion", version);
       },
       false, MarcaDe()},
      {"updated", [this] { PonerRustDesk(false, "1.5.0"); }, false, MarcaDe()},
      {"the same version in four numbers", [this, version] { PonerRustDesk(false, version + ".0"); }, true, MarcaDe()},
      {"a mark that names nothing", [this] { archivos.PonerArchivo(MarcaRustDesk(), "{}"); }, false, "{}"},
      {"a mark that is no JSON", [this] { archivos.PonerArchivo(MarcaRustDesk(), "MZ"); }, false, "MZ"},
      {"an older agent's log, this version", [this] { (void)archivos.Borrar(MarcaRustDesk()); }, true, MarcaDe()},
      {"an older agent's log, another version",
       [this] {
         PonerRustDesk(false, "1.3.0");
         (void)archivos.Borrar(MarcaRustDesk());
       },
       false, ""},
      {"neither mark nor log",
       [this] {
         (void)archivos.Borrar(MarcaRustDesk());
         (void)archivos.Borrar(Log());
       },
       false, ""},
      {"gone", [this] { Quitar(); }, false, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Instalar();
    c.cambio();
    RustDesk rd = Con("/grande/1", "");
    EXPECT_EQ(rd.InstaladoPorAgente(Dir()), c.propio);
    EXPECT_EQ(archivos.TipoDe(MarcaRustDesk()) == plataforma::TipoEntrada::NoExiste, c.marcaDespues.empty());
    if (!c.marcaDespues.empty()) EXPECT_EQ(archivos.Contenido(MarcaRustDesk()), c.marcaDespues);
    if (!rd.Instalado()) EXPECT_FALSE(Hay(Log())) << "msiexec's log goes with RustDesk";
    Quitar();
    (void)registro.BorrarArbol(otroPaquete);
    (void)archivos.Borrar(MarcaRustDesk());
    (void)archivos.Borrar(Log());
  }
}

// The controller's operations are RustDesk's, installing into the data directory they were
// given. Their installation ends once the package is installed and marked: preparing it is
// the controller's next step, so a RustDesk that cannot be prepared is the agent's all the same.
TEST_F(InstalacionTest, TheSystemOperationsForwardToRustDesksOwn) {
  codigoMsiexec = 0;
  auto rd = std::make_shared<RustDesk>(Con("/grande/10", Sha256De(std::string(10, 'x'))));
  OperacionesSistema ops(rd, Dir());
  EXPECT_FALSE(ops.Instalado());
  servicios.conectable = false;  // no service can be opened: preparing fails
  const base::Error err = ops.Instalar();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(ops.Instalado());
  EXPECT_TRUE(rd->InstaladoPorAgente(Dir()));
  EXPECT_TRUE(ops.Preparar());
  servicios.conectable = true;
  EXPECT_FALSE(ops.Preparar());
  EXPECT_FALSE(ops.Encendido());
  EXPECT_FALSE(ops.SesionActiva());
}

}  // namespace
}  // namespace remoto
