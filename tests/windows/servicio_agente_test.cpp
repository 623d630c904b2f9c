// The real corvialtex-agent.exe as a Windows service under Wine's service manager, against
// the development server on the Linux side: installed into Program Files by itself, started,
// asked for a report from the panel, stopped, started and restarted, updated while it runs,
// one of its two links revoked, and removed again; and "run" in the foreground until every
// link has been revoked. The test binary itself keeps the prefix alive meanwhile (Wine ends
// its services a few seconds after the last ordinary process of the prefix has ended). Also
// enrollment, the links' list, "status" and "soporte" with the real executable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/cola.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/ruta.h"
#include "config/config.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/servicios_windows.h"
#include "support/archivos.h"
#include "support/pares.h"
#include "support/servidor_dev_remoto.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReportar = R"({"reportar": true, "continuo": false})";

// How many times texto holds parte.
int Veces(const std::string& texto, const std::string& parte) {
  int n = 0;
  for (std::size_t i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + parte.size())) ++n;
  return n;
}

// Waits for what the service does in its own process, in real time.
bool Hasta(const std::function<bool()>& hecho, std::chrono::steady_clock::duration guarda = 90s) {
  const auto limite = std::chrono::steady_clock::now() + guarda;
  while (!hecho()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class ServicioAgenteTest : public ::testing::Test {
 protected:
  void SetUp() override { Limpiar(); }
  void TearDown() override { Limpiar(); }

  // No service, no data, no install folder: what a PC has before the agent.
  void Limpiar() {
    (void)servicios_.Detener(def_, 60s);
    (void)servicios_.Desinstalar(def_);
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
      auto v = std::make_shared<config::Vinculo>();
      v->Servidor = pruebas::BaseServidorDev() + "/api";
      v->AgenteID = id;
      v->Token = "tok-" + id;
      v->Empresa = "Servicio " + id;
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
    std::ofstream(copia_, std::ios::binary) << pruebas::Leer(base::RutaDeUtf8(CORVIALTEX_EXE))
                                            << std::string(4096, '\0');
    return copia_;
  }

  // Long polls the server received with that token.
  int Escuchas(const std::string& token) {
    int n = 0;
    for (const auto& r : servidor_.Recibidos()) {
      n += r["ruta"] == "/api/agentes/pedido" && r["cabeceras"]["Authorization"] == "Bearer " + token ? 1 : 0;
    }
    return n;
  }

  plataforma::windows::EntornoWindows entorno_;
  plataforma::windows::ArchivosWindows archivos_;
  const config::Almacen almacen_{entorno_, archivos_};
  plataforma::windows::AdministradorServiciosWindows servicios_;
  plataforma::DefinicionServicio def_ = [] {
    plataforma::DefinicionServicio d;
    d.nombre = "CorvialtexAgent";
    return d;
  }();
  pruebas::ServidorDevRemoto servidor_{std::make_shared<plataforma::windows::ClienteHttpWinHttp>(),
                                       pruebas::BaseServidorDev()};
  std::filesystem::path copia_;
};

TEST_F(ServicioAgenteTest, InstallsItselfRunsEveryLinkAsAServiceAndLeavesNoTrace) {
  const std::string a = pruebas::Unico("sa");
  const std::string b = pruebas::Unico("sb");
  const config::Config cfg = DosVinculos(a, b);
  ASSERT_FALSE(agent::Encolar(almacen_, *cfg.Vinculos[1], R"({"version":1})", base::Instante{}));
  const std::string iniciado = base::Sprintf("agente %s iniciado: 2 vínculo(s)", base::ajustes::kVersionAgente);

  // An installer runs the executable it brought: copied into Program Files, registered, started.
  const std::filesystem::path anterior = CopiaAnterior();
  const std::filesystem::path resultado = anterior.parent_path() / "resultado.txt";
  const plataforma::ResultadoProceso instalar =
      Agente(anterior, {"actualizar", "--resultado", base::Utf8DeRuta(resultado)});
  EXPECT_EQ(instalar.codigoSalida, 0) << instalar.salida << instalar.errores;
  EXPECT_EQ(pruebas::Leer(resultado),
            base::Sprintf("\xEF\xBB\xBFOK\r\nAgente actualizado a la versión %s y corriendo.",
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
    return !err && ahora.Vinculos.size() == 1 && ahora.Vinculos[0]->AgenteID == a;
  })) << Log();
  EXPECT_TRUE(Hasta([&] { return !std::filesystem::exists(almacen_.DirCola(*cfg.Vinculos[1])); }));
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
  EXPECT_FALSE(std::filesystem::exists(almacen_.Dir()));
  EXPECT_TRUE(Hasta([&] { return !std::filesystem::exists(DirInstalacion()); }, 30s));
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
    servidor_.Control("codigo?codigo=" + codigo + "&intervalo=600&empresa=" +
                      pruebas::ServidorDevRemoto::CodificarUrl(empresa));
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
    for (const auto& v : cfg.Vinculos) ids.push_back(v->AgenteID);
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
  const auto recibidos = servidor_.Recibidos();
  ASSERT_FALSE(recibidos.empty());
  EXPECT_EQ(nlohmann::json::parse(recibidos.back()["cuerpo"].get<std::string>())["codigo"], uno);
  ASSERT_EQ(Vinculados().size(), 1U);
  const std::string id = Vinculados()[0];
  EXPECT_EQ(Estado(), plataforma::EstadoServicio::Corriendo);
  // The report sent with the code, then one the panel asks the running service for.
  ASSERT_TRUE(Hasta([&] { return Escuchas(almacen_.Cargar().valor.Vinculos[0]->Token) > 0; })) << Log();
  servidor_.Pedido(almacen_.Cargar().valor.Vinculos[0]->Token, kReportar);
  ASSERT_TRUE(Hasta([&] { return pruebas::ReportesServidorDev(id).size() == 2; })) << Log();

  // A second account beside the first.
  const plataforma::ResultadoProceso dos = Enroll(Codigo("Servicio\tNorte"));
  ASSERT_EQ(dos.codigoSalida, 0) << dos.errores;
  EXPECT_NE(dos.salida.find("Está vinculado con 2 servicios técnicos; cada uno ve solo lo suyo.\n"), std::string::npos);

  // A refused code and a server that is down change nothing: the service runs on.
  const plataforma::ResultadoProceso malo = Enroll("NO-EXISTE");
  EXPECT_EQ(malo.codigoSalida, 1);
  EXPECT_EQ(malo.errores, "Error: código inválido o vencido: genera uno nuevo en Corvialtex\n");
  const plataforma::ResultadoProceso caido = Agente(
      base::RutaDeUtf8(CORVIALTEX_EXE),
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
      EXPECT_NE(estado.salida.find(" · continuo, cada 10 min · " + pruebas::BaseServidorDev() + "/api · en cola: 0\n"),
                std::string::npos)
          << estado.salida;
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

}  // namespace
