// The real corvialtex-agent.exe as a Windows service under Wine's service manager, against
// the development server on the Linux side: installed into Program Files by itself, started,
// asked for a report from the panel, stopped, started and restarted, updated while it runs,
// one of its two links revoked, and removed again; and "run" in the foreground until every
// link has been revoked. The test binary itself keeps the prefix alive meanwhile (Wine ends
// its services a few seconds after the last ordinary process of the prefix has ended). Also
// enrollment, the links' list, "status" and "soporte" with the real executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/cola.h"
#include "agente_en_prefijo.h"
#include "app/soporte.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/ruta.h"
#include "config/config.h"
#include "plataforma/visor_eventos.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/cerrojos_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/servicios_windows.h"
#include "plataforma/windows/win32.h"
#include "rustdesk_en_prefijo.h"
#include "support/archivos.h"
#include "support/pares.h"
#include "support/servidor_dev_remoto.h"
#include "support/textos_agente.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReportar = R"({"reportar": true, "continuo": false})";

// How many times texto holds parte.
int Veces(const std::string& texto, const std::string& parte) {
  int n = 0;
  for (std::size_t i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + parte.size())) ++n;
  return n;
}

class ServicioAgenteTest : public ::testing::Test, protected pruebas::AgenteEnPrefijo {
 protected:
  void SetUp() override { Limpiar(); }
  void TearDown() override { Limpiar(); }

  // No service, no event source, no data, no install folder: what a PC has before the agent.
  void Limpiar() {
    (void)servicios_.Detener(def_, 60s);
    (void)servicios_.Desinstalar(def_);
    (void)plataforma::windows::RegistroWindows().BorrarArbol(plataforma::ClaveFuenteEventos("CorvialtexAgent"));
    (void)almacen_.Borrar();
    std::error_code ec;
    std::filesystem::remove_all(DirInstalacion(), ec);
    if (!copia_.empty()) std::filesystem::remove_all(copia_.parent_path(), ec);
  }

  std::filesystem::path DirInstalacion() {
    return base::RutaDeUtf8(entorno_.Variable("ProgramFiles")) / "Corvialtex" / "Agent";
  }
  std::filesystem::path Instalado() { return DirInstalacion() / "corvialtex-agent.exe"; }
  std::string Log() { return pruebas::Leer(almacen_.Dir() / "agent.log"); }
  plataforma::EstadoServicio Estado() { return servicios_.Estado(def_).valor; }

  plataforma::ResultadoProceso Agente(const std::filesystem::path& exe, std::vector<std::string> argumentos) {
    plataforma::windows::ProcesosWindows procesos;
    auto [r, err] = procesos.Ejecutar({base::Utf8DeRuta(exe), std::move(argumentos), 2min, true});
    EXPECT_FALSE(err) << err.Mensaje();
    EXPECT_FALSE(r.tiempoAgotado);
    return r;
  }

  // Two links the development server knows, both answering requests from the panel only.
  config::Config DosVinculos(const std::string& a, const std::string& b) {
    config::Config cfg;
    for (const std::string& id : {a, b}) {
      servidor_.Control("agente?agenteId=" + id + "&token=tok-" + id + "&continuo=false");
      config::Vinculo v;
      v.Servidor = pruebas::BaseServidorDev() + "/api";
      v.AgenteID = id;
      v.Token = "tok-" + id;
      v.Empresa = "Servicio " + id;
      cfg.Agregar(v);
    }
    EXPECT_FALSE(almacen_.Guardar(cfg));
    return cfg;
  }

  // The build's executable with bytes appended: a program that runs as well, and that an
  // update must replace by the build's own.
  std::filesystem::path CopiaAnterior() {
    copia_ = std::filesystem::temp_directory_path() / pruebas::Unico("corvialtex-anterior") / "corvialtex-agent.exe";
    std::filesystem::create_directories(copia_.parent_path());
    std::ofstream(copia_, std::ios::binary)
        << pruebas::Leer(base::RutaDeUtf8(CORVIALTEX_EXE)) << std::string(4096, '\0');
    return copia_;
  }

  // "stop" from the console: the service stops, its last line is "agente detenido", and its log
  // names nothing left running nor tells a failure of remote support.
  void DetenerSinNadaPendiente() {
    const plataforma::ResultadoProceso parar = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"stop"});
    EXPECT_EQ(parar.codigoSalida, 0) << parar.errores;
    EXPECT_EQ(Estado(), plataforma::EstadoServicio::Detenido);
    const std::string log = Log();
    EXPECT_TRUE(log.ends_with("agente detenido\n")) << log;
    EXPECT_EQ(log.find("al detenerse"), std::string::npos) << log;
    EXPECT_EQ(log.find("soporte remoto: no se pudo"), std::string::npos) << log;
  }

  // Long polls the server received with that token.
  int Escuchas(const std::string& token) {
    int n = 0;
    for (const auto& r : servidor_.Recibidos()) {
      n += r["ruta"] == "/api/agentes/pedido" && r["cabeceras"]["Authorization"] == "Bearer " + token ? 1 : 0;
    }
    return n;
  }

  std::filesystem::path copia_;
};

TEST_F(ServicioAgenteTest, InstallsItselfRunsEveryLinkAsAServiceAndLeavesNoTrace) {
  const std::string a = pruebas::Unico("sa");
  const std::string b = pruebas::Unico("sb");
  const config::Config cfg = DosVinculos(a, b);
  ASSERT_FALSE(agent::Encolar(almacen_, cfg.Vinculos[1], R"({"version":1})", base::Instante{}));
  const std::string iniciado = base::Sprintf("agente %s iniciado: 2 vínculo(s)", base::ajustes::kVersionAgente);

  // A registration an older layout left (another program, started on demand, another name):
  // the installer's update gives it this version's whole definition.
  {
    const plataforma::windows::ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    ASSERT_TRUE(scm);
    const plataforma::windows::ServicioPropio viejo(
        CreateServiceW(scm.get(), L"CorvialtexAgent", L"Agente viejo", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                       SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, L"\"C:\\Corvialtex\\agente-viejo.exe\" service",
                       nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(viejo) << GetLastError();
  }

  // An installer runs the executable it brought: copied into Program Files, registered, started.
  const std::filesystem::path anterior = CopiaAnterior();
  const std::filesystem::path resultado = anterior.parent_path() / "resultado.txt";
  const plataforma::ResultadoProceso instalar =
      Agente(anterior, {"actualizar", "--resultado", base::Utf8DeRuta(resultado)});
  EXPECT_EQ(instalar.codigoSalida, 0) << instalar.salida << instalar.errores;
  EXPECT_EQ(pruebas::Leer(resultado), base::Sprintf("\xEF\xBB\xBFOK\r\nAgente actualizado a la versión %s y corriendo.",
                                                    base::ajustes::kVersionAgente));
  EXPECT_EQ(pruebas::Leer(Instalado()), pruebas::Leer(anterior));
  plataforma::windows::RegistroWindows registro;
  const std::string clave = "SYSTEM\\CurrentControlSet\\Services\\CorvialtexAgent";
  EXPECT_EQ(registro.LeerTexto(clave, "ImagePath").valor, "\"" + base::Utf8DeRuta(Instalado()) + "\" service");
  EXPECT_EQ(registro.LeerTexto(clave, "DisplayName").valor, "Corvialtex - Agente de monitoreo");
  EXPECT_EQ(registro.LeerTexto(clave, "Description").valor,
            "Reporta el estado técnico del equipo (discos, batería, memoria, antivirus) a su servicio técnico. No lee "
            "archivos personales.");
  EXPECT_EQ(registro.LeerDword(clave, "Start").valor, 2U);
  // Its source in the Application log, whose messages are the installed executable's.
  const std::string fuente = plataforma::ClaveFuenteEventos("CorvialtexAgent");
  EXPECT_EQ(registro.LeerTexto(fuente, "EventMessageFile").valor, base::Utf8DeRuta(Instalado()));
  EXPECT_EQ(registro.LeerDword(fuente, "TypesSupported").valor, 7U);
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);

  // The service logs its start and its links in the data folder the commands use.
  ASSERT_TRUE(Hasta([&] { return Veces(Log(), iniciado) == 1; })) << Log();
  EXPECT_NE(Log().find(base::Sprintf("Servicio %s (a pedido)", a)), std::string::npos) << Log();

  // A request from the panel: the service reports.
  ASSERT_TRUE(Hasta([&] { return Escuchas("tok-" + a) > 0; }));
  servidor_.Pedido("tok-" + a, kReportar);
  ASSERT_TRUE(Hasta([&] { return pruebas::ReportesServidorDev(a).size() == 1; })) << Log();

  // stop, start and restart, each logged by the service.
  for (const auto& [comando, iniciados, detenidos, estado] :
       std::vector<std::tuple<std::string, int, int, plataforma::EstadoServicio>>{
           {"stop", 1, 1, plataforma::EstadoServicio::Detenido},
           {"start", 2, 1, plataforma::EstadoServicio::Corriendo},
           {"restart", 3, 2, plataforma::EstadoServicio::Corriendo}}) {
    SCOPED_TRACE(comando);
    const plataforma::ResultadoProceso r = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {comando});
    EXPECT_EQ(r.codigoSalida, 0) << r.errores;
    EXPECT_TRUE(Hasta([&] {
      const std::string log = Log();
      return Veces(log, iniciado) == iniciados && Veces(log, "agente detenido") == detenidos;
    })) << Log();
    EXPECT_EQ(Estado(), estado);
  }
  // Each start and stop went to the Application log as well, without a failure to tell.
  EXPECT_EQ(Log().find("visor de eventos"), std::string::npos) << Log();

  // An update while the service runs: the build's own executable replaces the installed one.
  const plataforma::ResultadoProceso actualizar = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"actualizar"});
  EXPECT_EQ(actualizar.codigoSalida, 0) << actualizar.errores;
  EXPECT_EQ(pruebas::Leer(Instalado()), pruebas::Leer(base::RutaDeUtf8(CORVIALTEX_EXE)));
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  ASSERT_TRUE(Hasta([&] { return Veces(Log(), iniciado) == 4 && Veces(Log(), "agente detenido") == 3; })) << Log();

  // One shop revokes its link: it leaves config.json with its queue; the other keeps reporting.
  const int escuchasA = Escuchas("tok-" + a);
  servidor_.Control("revocar?token=tok-" + b);
  ASSERT_TRUE(Hasta([&] {
    auto [ahora, err] = almacen_.Cargar();
    return !err && ahora.Vinculos.size() == 1 && ahora.Vinculos[0].AgenteID == a;
  })) << Log();
  EXPECT_TRUE(Hasta([&] { return !std::filesystem::exists(almacen_.DirCola(cfg.Vinculos[1])); }));
  EXPECT_NE(Log().find("desvinculado desde Corvialtex"), std::string::npos) << Log();
  ASSERT_TRUE(Hasta([&] { return Escuchas("tok-" + a) > escuchasA; }));
  servidor_.Pedido("tok-" + a, kReportar);
  ASSERT_TRUE(Hasta([&] { return pruebas::ReportesServidorDev(a).size() == 2; })) << Log();

  // "uninstall" from the installed executable: service and data go at once, the folder it
  // runs from a moment after it has ended.
  const plataforma::ResultadoProceso quitar = Agente(Instalado(), {"uninstall"});
  EXPECT_EQ(quitar.codigoSalida, 0) << quitar.errores;
  EXPECT_TRUE(quitar.salida.ends_with("Servicio quitado, vínculos borrados y agente desinstalado.\n")) << quitar.salida;
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::NoInstalado);
  EXPECT_EQ(registro.LeerTexto(clave, "ImagePath").valor, std::nullopt);
  const std::vector<std::string> fuentes =
      registro.Subclaves("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application").valor;
  EXPECT_EQ(std::count(fuentes.begin(), fuentes.end(), "CorvialtexAgent"), 0) << "the event source's key stays";
  EXPECT_FALSE(std::filesystem::exists(almacen_.Dir()));
  EXPECT_TRUE(Hasta([&] { return !std::filesystem::exists(DirInstalacion()); }, 30s));
}

// A stop while the server holds a report upload: the upload ends with the stop, the service
// stops with it, and its log names nothing left running.
TEST_F(ServicioAgenteTest, AStopWithAnUploadHeldByTheServerLeavesNothingRunning) {
  const std::string a = pruebas::Unico("sp");
  const config::Config cfg = DosVinculos(a, pruebas::Unico("sq"));
  const plataforma::ResultadoProceso instalar = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"actualizar"});
  ASSERT_EQ(instalar.codigoSalida, 0) << instalar.errores;
  ASSERT_TRUE(Hasta([&] { return Escuchas("tok-" + a) > 0; })) << Log();

  // The server holds the report; the link's queue keeps it until it is delivered.
  servidor_.Control("forzar?llamada=reporte&estado=200&cuerpo=%7B%7D&demora=120000&veces=1");
  servidor_.Pedido("tok-" + a, kReportar);
  ASSERT_TRUE(Hasta([&] { return agent::EnCola(almacen_, cfg.Vinculos[0]) == 1; })) << Log();
  std::this_thread::sleep_for(2s);  // from the queue to the wire

  DetenerSinNadaPendiente();
  EXPECT_EQ(agent::EnCola(almacen_, cfg.Vinculos[0]), 1) << "the report cut short stays queued";
  servidor_.Control("liberar?llamada=reporte");
}

// "run": every link in the foreground, logged to standard output, until each has been revoked.
TEST_F(ServicioAgenteTest, RunInTheForegroundEndsWhenEveryLinkIsRevoked) {
  const std::string c = pruebas::Unico("rc");
  const std::string d = pruebas::Unico("rd");
  DosVinculos(c, d);
  auto corrida = std::async(std::launch::async, [this] { return Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"run"}); });

  ASSERT_TRUE(Hasta([&] { return Escuchas("tok-" + c) > 0 && Escuchas("tok-" + d) > 0; }));
  servidor_.Pedido("tok-" + c, kReportar);
  ASSERT_TRUE(Hasta([&] { return pruebas::ReportesServidorDev(c).size() == 1; }));
  servidor_.Control("revocar?token=tok-" + c);
  servidor_.Control("revocar?token=tok-" + d);

  ASSERT_EQ(corrida.wait_for(90s), std::future_status::ready);
  const plataforma::ResultadoProceso r = corrida.get();
  EXPECT_EQ(r.codigoSalida, 0) << r.errores;
  EXPECT_NE(r.salida.find("corriendo en primer plano con 2 vínculo(s) (Ctrl+C para salir)"), std::string::npos)
      << r.salida;
  EXPECT_EQ(Veces(r.salida, "desvinculado desde Corvialtex"), 2) << r.salida;
  EXPECT_TRUE(base::Is(almacen_.Cargar().error, config::ErrNoVinculado));
}

// A shop's customer and technician at the command line: "enroll" with a code (as typed:
// blanks around, lower case), a second account, a refused code and a server that is down,
// the installers' list, "status" and "soporte".
class ServicioAgenteVinculacionTest : public ServicioAgenteTest {
 protected:
  // A code the server hands out an agent for, with the company's name and an interval of 600 s.
  std::string Codigo(const std::string& empresa) {
    const std::string codigo = pruebas::Unico("WIN-");
    servidor_.Control("codigo?codigo=" + codigo +
                      "&intervalo=600&empresa=" + pruebas::ServidorDevRemoto::CodificarUrl(empresa));
    return codigo;
  }
  plataforma::ResultadoProceso Enroll(const std::string& codigo, std::vector<std::string> mas = {}) {
    std::vector<std::string> args{"enroll", "--codigo", codigo, "--servidor", pruebas::BaseServidorDev() + "/api"};
    args.insert(args.end(), mas.begin(), mas.end());
    return Agente(base::RutaDeUtf8(CORVIALTEX_EXE), args);
  }
  // The agent identifiers the server handed out for enrollments, in order.
  std::vector<std::string> Vinculados() {
    std::vector<std::string> ids;
    auto [cfg, err] = almacen_.Cargar();
    for (const auto& v : cfg.Vinculos) ids.push_back(v.AgenteID);
    return ids;
  }
};

TEST_F(ServicioAgenteVinculacionTest, EnrollAddAccountsListThemAndShowTheStatus) {
  const std::string uno = Codigo("Taller Sur");  // its interval: 600 s
  const std::filesystem::path resultado = std::filesystem::temp_directory_path() / pruebas::Unico("resultado");
  std::string minusculas = "  " + uno + " ";
  for (char& c : minusculas) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const plataforma::ResultadoProceso r = Enroll(minusculas, {"--resultado", base::Utf8DeRuta(resultado)});
  ASSERT_EQ(r.codigoSalida, 0) << r.salida << r.errores;
  EXPECT_EQ(pruebas::Leer(resultado), "\xEF\xBB\xBFOK\r\nEl equipo quedó vinculado con Taller Sur.");
  std::filesystem::remove(resultado);
  EXPECT_NE(r.salida.find("Listo: el equipo quedó vinculado con Taller Sur y el servicio está corriendo.\n"),
            std::string::npos)
      << r.salida;
  // The enrollment's request; the service it started may already have called after it.
  std::vector<std::string> codigos;
  for (const auto& recibido : servidor_.Recibidos()) {
    if (recibido["ruta"] == "/api/agentes/vincular") {
      codigos.push_back(nlohmann::json::parse(recibido["cuerpo"].get<std::string>())["codigo"]);
    }
  }
  EXPECT_EQ(std::count(codigos.begin(), codigos.end(), uno), 1) << testing::PrintToString(codigos);
  ASSERT_EQ(Vinculados().size(), 1U);
  const std::string id = Vinculados()[0];
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  // The report sent with the code, then one the panel asks the running service for.
  ASSERT_TRUE(Hasta([&] { return Escuchas(almacen_.Cargar().valor.Vinculos[0].Token) > 0; })) << Log();
  servidor_.Pedido(almacen_.Cargar().valor.Vinculos[0].Token, kReportar);
  ASSERT_TRUE(Hasta([&] { return pruebas::ReportesServidorDev(id).size() == 2; })) << Log();

  // A second account beside the first.
  const plataforma::ResultadoProceso dos = Enroll(Codigo("Servicio\tNorte"));
  ASSERT_EQ(dos.codigoSalida, 0) << dos.errores;
  EXPECT_NE(dos.salida.find("Está vinculado con 2 servicios técnicos; cada uno ve solo lo suyo.\n"), std::string::npos);
  // Both links turn continuous and report at once (the second after the one sent with its code);
  // those reports reach the server before the commands below stop the service.
  ASSERT_TRUE(Hasta([&] {
    auto [ahora, err] = almacen_.Cargar();
    return !err && ahora.Vinculos.size() == 2 &&
           std::all_of(ahora.Vinculos.begin(), ahora.Vinculos.end(), [&](const config::Vinculo& v) {
             return v.Continuo && pruebas::ReportesServidorDev(v.AgenteID).size() >= (v.AgenteID == id ? 3U : 2U);
           });
  })) << Log();

  // A refused code and a server that is down change nothing: the service runs on.
  const plataforma::ResultadoProceso malo = Enroll("NO-EXISTE");
  EXPECT_EQ(malo.codigoSalida, 1);
  EXPECT_EQ(malo.errores, "Error: código inválido o vencido: genera uno nuevo en Corvialtex\n");
  const plataforma::ResultadoProceso caido =
      Agente(base::RutaDeUtf8(CORVIALTEX_EXE),
             {"enroll", "--codigo", "X-1", "--servidor", "http://127.0.0.1:" + servidor_.Control("libre") + "/api"});
  EXPECT_EQ(caido.codigoSalida, 1);
  EXPECT_TRUE(caido.errores.starts_with("Error: ")) << caido.errores;
  EXPECT_EQ(Vinculados().size(), 2U);
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);

  // The installers' list, on standard output and in a file with its byte-order mark.
  const std::string lista = "Taller Sur\t?\r\nServicio Norte\t?\r\n";
  EXPECT_EQ(Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"vinculos"}).salida, lista);
  const std::filesystem::path archivoLista = std::filesystem::temp_directory_path() / pruebas::Unico("lista");
  EXPECT_EQ(Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"vinculos", "--resultado", base::Utf8DeRuta(archivoLista)})
                .codigoSalida,
            0);
  EXPECT_EQ(pruebas::Leer(archivoLista), "\xEF\xBB\xBF" + lista);
  std::filesystem::remove(archivoLista);

  // "status" with the service running, stopped, and gone.
  const std::string cabecera = "Versión:    0.7.0\nVinculado con 2 servicio(s) técnico(s):\n  - Taller Sur desde ";
  for (const auto& [antes, servicio] : std::vector<std::pair<std::string, std::string>>{
           {"", "corriendo"}, {"stop", "detenido"}, {"uninstall", "no instalado"}}) {
    SCOPED_TRACE(servicio);
    if (!antes.empty()) ASSERT_EQ(Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {antes}).codigoSalida, 0);
    const plataforma::ResultadoProceso estado = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"status"});
    EXPECT_EQ(estado.codigoSalida, 0);
    if (antes != "uninstall") {
      EXPECT_TRUE(estado.salida.starts_with(cabecera)) << estado.salida;
      // The server's answers set the mode: this one asks for continuous reports every 10 min.
      // A link's first periodic report comes 5 to 29 s after the start; when the stop cuts its
      // upload short, it stays queued.
      const std::string modo = " · continuo, cada 10 min · " + pruebas::BaseServidorDev() + "/api · en cola: ";
      const bool enCola0 = estado.salida.find(modo + "0\n") != std::string::npos;
      EXPECT_TRUE(enCola0 || (antes == "stop" && estado.salida.find(modo + "1\n") != std::string::npos))
          << estado.salida << Log();
    } else {
      EXPECT_TRUE(estado.salida.starts_with("Versión:    0.7.0\nVinculado:  no\n")) << estado.salida;
    }
    EXPECT_TRUE(estado.salida.ends_with("Servicio:   " + servicio + "\n")) << estado.salida;
  }
}

TEST_F(ServicioAgenteVinculacionTest, SoporteShowsEveryLinksConsent) {
  ASSERT_EQ(Enroll(Codigo("Taller Sur"), {"--soporte-remoto", "NO"}).codigoSalida, 0);
  const plataforma::ResultadoProceso r = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"soporte"});
  EXPECT_EQ(r.codigoSalida, 0) << r.errores;
  EXPECT_EQ(r.salida, "Soporte remoto:\n  - Taller Sur: no autorizado\nRustDesk:   no instalado\n");
  const plataforma::ResultadoProceso mal = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"soporte", "Permitir"});
  EXPECT_EQ(mal.codigoSalida, 1);
  EXPECT_EQ(mal.errores, "Error: uso: soporte [permitir | quitar]\n");
}

// The setup wizard as a customer meets it (the executable started with no argument), its
// answers typed ahead on standard input, enrolling at the development server as its default
// server: whole transcripts of a first enrollment after a blank answer and a refused code,
// three wrong codes, the end of the input, a linked PC updating and adding an account.
class ServicioAgenteAsistenteTest : public ServicioAgenteTest {
 protected:
  std::string Servidor() { return pruebas::BaseServidorDev() + "/api"; }
  // The wizard's standard output, its answers read from a pipe, one per line (CR LF); it
  // must end well.
  std::string Asistente(const std::vector<std::string>& respuestas) {
    const plataforma::ResultadoProceso r = AsistenteConSalida(respuestas);
    EXPECT_EQ(r.codigoSalida, 0) << r.errores;
    EXPECT_EQ(r.errores, "");
    return r.salida;
  }
  plataforma::ResultadoProceso AsistenteConSalida(const std::vector<std::string>& respuestas) {
    const std::filesystem::path archivo = std::filesystem::temp_directory_path() / pruebas::Unico("respuestas");
    {
      std::ofstream f(archivo, std::ios::binary);
      for (const std::string& r : respuestas) f << r << "\r\n";
    }
    plataforma::windows::ProcesosWindows procesos;
    plataforma::PedidoProceso pedido;
    pedido.ejecutable = base::Utf8DeRuta(entorno_.DirSistema().valor / "cmd.exe");
    pedido.lineaExacta = "/c set CORVIALTEX_SERVIDOR_PRUEBA=" + Servidor() + "&& type \"" + base::Utf8DeRuta(archivo) +
                         "\" | \"" + CORVIALTEX_AGENTE_PRUEBA + "\"";
    pedido.limite = std::chrono::minutes(2);
    pedido.capturarSalida = true;
    auto [r, err] = procesos.Ejecutar(pedido);
    EXPECT_FALSE(err) << err.Mensaje();
    std::filesystem::remove(archivo);
    return r;
  }
  std::string Codigo(const std::string& empresa) {
    const std::string codigo = pruebas::Unico("WIZ-");
    servidor_.Control("codigo?codigo=" + codigo + "&empresa=" + pruebas::ServidorDevRemoto::CodificarUrl(empresa));
    return codigo;
  }
  // "Vinculando ..." as the wizard writes it, from the report the server received last.
  std::string Vinculando() {
    const auto recibidos = servidor_.Recibidos();
    for (auto it = recibidos.rbegin(); it != recibidos.rend(); ++it) {
      if ((*it)["ruta"] != "/api/agentes/vincular") continue;
      const auto equipo = nlohmann::json::parse((*it)["cuerpo"].get<std::string>())["reporte"]["equipo"];
      return base::Sprintf("Vinculando %s (%s %s)...\n", equipo["hostname"].get<std::string>(),
                           equipo["fabricante"].get<std::string>(), equipo["modelo"].get<std::string>());
    }
    return "<sin vincular>";
  }
  std::string Banner() { return pruebas::kBannerAsistente + "(servidor de PRUEBAS: " + Servidor() + ")\n\n"; }
  // The consent question, answered no.
  static std::string Pregunta(const std::string& nombre) {
    return pruebas::PreguntaSoporte(nombre, "n") + "No autorizado: solo monitoreo.\n";
  }
  // The end of an enrollment; cuantos: the links there are now.
  std::string Vinculado(const std::string& empresa, int cuantos = 1) {
    return "Instalando el servicio...\n"
           "Listo: el equipo quedó vinculado con " +
           empresa + " y el servicio está corriendo.\n" +
           (cuantos > 1
                ? base::Sprintf("Está vinculado con %d servicios técnicos; cada uno ve solo lo suyo.\n", cuantos)
                : "") +
           "Instalado en " + base::Utf8DeRuta(DirInstalacion()) + "\n";
  }
  plataforma::windows::EntornoWindows entorno_;
  const std::string kCodigo = "Código de vinculación (lo da el técnico): ";
  const std::string kPausa = "\nPresiona Enter para salir...";
};

TEST_F(ServicioAgenteAsistenteTest, WithoutLinksTheCodeDialogue) {
  // Run by a script with nothing to answer: nothing changes, and it fails saying to use enroll.
  const plataforma::ResultadoProceso sinNadie = AsistenteConSalida({});
  EXPECT_EQ(sinNadie.codigoSalida, 1);
  EXPECT_EQ(sinNadie.salida, Banner() + kCodigo + "\n");
  EXPECT_EQ(sinNadie.errores, "Error: " + app::ErrSinRespuesta.Mensaje() + "\n");
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::NoInstalado);
  const std::string malo = "No se pudo vincular: código inválido o vencido: genera uno nuevo en Corvialtex\n\n";
  const std::string tres = Asistente({"MAL-1", "mal-2", " MAL-3 "});
  EXPECT_EQ(tres, Banner() + kCodigo + "\nLeyendo el equipo...\n" + Vinculando() + "\n" + malo + kCodigo +
                      "\nLeyendo el equipo...\n" + Vinculando() + "\n" + malo + kCodigo + "\nLeyendo el equipo...\n" +
                      Vinculando() + "\n" + malo + kPausa);

  std::string codigo = Codigo("Taller Sur");
  std::string minusculas = codigo;
  for (char& c : minusculas) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string primera = Asistente({"", "NO-EXISTE", "  " + minusculas + " ", "n"});
  EXPECT_EQ(primera, Banner() + kCodigo + kCodigo + "\nLeyendo el equipo...\n" + Vinculando() + "\n" + malo + kCodigo +
                         "\nLeyendo el equipo...\n" + Vinculando() + Pregunta("Taller Sur") + Vinculado("Taller Sur") +
                         "\nListo. Ya puedes cerrar esta ventana.\n" + kPausa);
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
}

TEST_F(ServicioAgenteAsistenteTest, ALinkedPCUpdatesAndAddsAnAccount) {
  ASSERT_EQ(Agente(base::RutaDeUtf8(CORVIALTEX_EXE),
                   {"enroll", "--codigo", Codigo("Taller Sur"), "--servidor", Servidor(), "--soporte-remoto", "no"})
                .codigoSalida,
            0);
  auto [cfg, err] = almacen_.Cargar();
  ASSERT_FALSE(err) << err.Mensaje();
  const std::string menu = Banner() + "Este equipo ya está vinculado con:\n  - Taller Sur (desde " +
                           [&] {
                             const base::FechaHora f = base::RelojSistema().Local(cfg.Vinculos[0].VinculadoEn);
                             return base::Sprintf("%02d/%02d/%04d", f.dia, f.mes, f.anio);
                           }() +
                           ")\n\n"
                           "  1) Actualizar el agente a la versión 0.7.0\n"
                           "  2) Agregar OTRO servicio técnico (necesita su código)\n"
                           "  3) Soporte remoto: autorizar o quitar\n"
                           "\nElige 1, 2 o 3 [1]: ";
  EXPECT_EQ(Asistente({""}), menu + "\nListo: agente actualizado y corriendo.\n" + kPausa);
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);

  const std::string codigo = Codigo("Servicio Norte");
  EXPECT_EQ(Asistente({"2", codigo, "n"}), menu + "\n" + kCodigo + "\nLeyendo el equipo...\n" + Vinculando() +
                                               Pregunta("Servicio Norte") + Vinculado("Servicio Norte", 2) +
                                               "\nListo. Ya puedes cerrar esta ventana.\n" + kPausa);
}

// Consent for every link at once with RustDesk's stand-in: "permitir" downloads its package
// from the HTTP peer with the progress on one line up to 100 and installs it, the report
// shows it as the agent's and off; "quitar" announces the removal, and the service, started
// again, removes it.
class ServicioAgenteSoporteTest : public ServicioAgenteTest, protected pruebas::RustDeskEnPrefijo {
 protected:
  void SetUp() override {
    ServicioAgenteTest::SetUp();
    pruebas::RustDeskEnPrefijo::Limpiar();
  }
  void TearDown() override {
    ServicioAgenteTest::TearDown();
    pruebas::RustDeskEnPrefijo::Limpiar();
  }
  // "soporte ARGUMENTO" run by the agent's copy that fetches RustDesk from the HTTP peer at
  // that path, ended with its whole tree past its limit.
  plataforma::ResultadoProceso SoporteConPaquete(const std::string& argumento,
                                                 const std::string& ruta = std::string("/archivo/") + pruebas::kPaquete,
                                                 std::chrono::milliseconds limite = std::chrono::minutes(3)) {
    plataforma::PedidoProceso pedido;
    pedido.ejecutable = base::Utf8DeRuta(entornoSoporte_.DirSistema().valor / "cmd.exe");
    pedido.lineaExacta = "/c set CORVIALTEX_RUSTDESK_URL=" + Url(ruta) +
                         "&& set CORVIALTEX_RUSTDESK_SHA256=" + Sha256(Paquete()) + "&& \"" + CORVIALTEX_AGENTE_PRUEBA +
                         "\" soporte " + argumento;
    pedido.limite = limite;
    pedido.capturarSalida = true;
    plataforma::windows::ProcesosWindows procesos;
    auto [r, err] = procesos.Ejecutar(pedido);
    EXPECT_FALSE(err) << err.Mensaje();
    return r;
  }
  // Taller Sur enrolled with the customer's refusal of remote support: the service runs.
  int EnrollSinSoporte(const std::string& prefijo) {
    const std::string codigo = pruebas::Unico(prefijo);
    servidor_.Control("codigo?codigo=" + codigo + "&empresa=Taller%20Sur");
    return Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"enroll", "--codigo", codigo, "--servidor",
                                                     pruebas::BaseServidorDev() + "/api", "--soporte-remoto", "no"})
        .codigoSalida;
  }
  plataforma::windows::EntornoWindows entornoSoporte_;
};

TEST_F(ServicioAgenteSoporteTest, PermitirInstallsTheStandInAndQuitarHasTheServiceRemoveIt) {
  ASSERT_EQ(EnrollSinSoporte("SOP-"), 0);
  ASSERT_FALSE(Nuevo().Instalado());

  const plataforma::ResultadoProceso permitir = SoporteConPaquete("permitir");
  EXPECT_EQ(permitir.codigoSalida, 0) << permitir.errores;
  EXPECT_TRUE(
      permitir.salida.starts_with("\nInstalando el soporte remoto (RustDesk 1.4.9, ~26 MB)...\n\r  descargando: "))
      << permitir.salida;
  EXPECT_TRUE(
      permitir.salida.ends_with("\r  descargando: 100 %\n"
                                "Soporte remoto instalado. Queda APAGADO hasta que el técnico lo pida.\n"
                                "Soporte remoto:\n"
                                "  - Taller Sur: autorizado\n"
                                "RustDesk:   instalado (lo instaló el agente)\n"
                                "Estado:     apagado (nadie se puede conectar)\n"))
      << permitir.salida;
  EXPECT_TRUE(Nuevo().Instalado());
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);

  const plataforma::ResultadoProceso quitar = Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"soporte", "quitar"});
  EXPECT_EQ(quitar.codigoSalida, 0) << quitar.errores;
  EXPECT_TRUE(
      quitar.salida.starts_with("\nSe quitará el soporte remoto (RustDesk) de este equipo.\n"
                                "Soporte remoto:\n"
                                "  - Taller Sur: no autorizado\n"))
      << quitar.salida;
  EXPECT_TRUE(Hasta([&] { return !Nuevo().Instalado(); }, 120s)) << Log();
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
}

// "soporte permitir" ended (a window closed, a remote-management tool's time-out) while
// RustDesk's download crawls: the service never stopped, so it runs on, and nothing changed.
TEST_F(ServicioAgenteSoporteTest, PermitirEndedDuringASlowDownloadLeavesTheServiceRunning) {
  ASSERT_EQ(EnrollSinSoporte("LEN-"), 0);
  ASSERT_TRUE(Hasta([&] { return Veces(Log(), "iniciado") == 1; })) << Log();
  const plataforma::ResultadoProceso permitir =
      SoporteConPaquete("permitir", std::string("/archivo-lento/3000/") + pruebas::kPaquete, 8s);
  EXPECT_TRUE(permitir.tiempoAgotado);
  EXPECT_NE(permitir.salida.find("descargando:"), std::string::npos) << permitir.salida;
  EXPECT_EQ(permitir.salida.find("Soporte remoto:"), std::string::npos) << "it ended in the download";
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  EXPECT_EQ(Veces(Log(), "agente detenido"), 0) << Log();
  EXPECT_EQ(almacen_.Cargar().valor.Vinculos.at(0).SoporteRemoto, std::optional<bool>(false));
  EXPECT_FALSE(Nuevo().Instalado());
}

// A stop while remote support waits in RustDesk (its --get-id hangs with a grandchild of its
// own, or it keeps answering without an ID, the controller pausing between reads) and the
// server holds a report upload: each time the service stops, its last line is "agente
// detenido", and nothing is named as left running nor told as a failure of remote support.
TEST_F(ServicioAgenteSoporteTest, AStopWhileRustDeskHangsOrRetriesLeavesNothingRunning) {
  ASSERT_EQ(EnrollSinSoporte("STP-"), 0);
  const plataforma::ResultadoProceso permitir = SoporteConPaquete("permitir");
  ASSERT_EQ(permitir.codigoSalida, 0) << permitir.errores;
  const std::string token = almacen_.Cargar().valor.Vinculos.at(0).Token;
  const auto lecturasID = [this] {
    const std::string n = pruebas::Leer(Junto("lecturas-id.txt"));
    return n.empty() ? 0 : std::stoi(n);
  };
  const auto llamadasGetId = [this] {
    const std::vector<std::string> l = Llamadas();
    return static_cast<int>(std::count(l.begin(), l.end(), "--get-id"));
  };

  // What the stand-in is told to do, and how many more of its calls show the controller
  // waiting in it.
  struct Caso {
    const char* que;
    const char* comportamiento;
    std::function<int()> contar;
    int mas;
  };
  const Caso casos[] = {
      {"a child that hangs", "colgar=--get-id", llamadasGetId, 1},
      {"a pause between ID reads", "fallos_id=1000", lecturasID, 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Comportamiento(c.comportamiento);
    if (Estado() != plataforma::EstadoServicio::Corriendo) {
      ASSERT_EQ(Agente(base::RutaDeUtf8(CORVIALTEX_EXE), {"start"}).codigoSalida, 0);
    }
    const int escuchas = Escuchas(token);
    ASSERT_TRUE(Hasta([&] { return Escuchas(token) > escuchas; })) << Log();
    const int antes = c.contar();
    servidor_.Control("forzar?llamada=reporte&estado=200&cuerpo=%7B%7D&demora=120000&veces=1");
    servidor_.Pedido(token, R"({"reportar": true, "continuo": false, "soporteRemoto": {"host": "rd.example", )"
                            R"("key": "clave", "restanteSegundos": 600}})");
    ASSERT_TRUE(Hasta([&] { return c.contar() >= antes + c.mas; })) << Log();

    DetenerSinNadaPendiente();
    servidor_.Control("liberar?llamada=reporte");
  }
}

}  // namespace
