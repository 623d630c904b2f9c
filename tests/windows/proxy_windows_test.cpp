// Reports through a real HTTP proxy, set the way an administrator gives a Windows service its
// proxy: the machine-wide WinHTTP setting that "netsh winhttp set proxy" writes. Wine's netsh
// does not implement that command, so the test writes the same setting through WinHTTP's own
// call, and puts the prefix's previous value back afterwards. The proxy is tinyproxy on the
// Linux side of loopback (started by CTest); its log shows every request that went through it.
#include <gtest/gtest.h>

#include "plataforma/windows/win32.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/client.h"
#include "collector/ipp.h"
#include "contratos/par_http.h"
#include "plataforma/windows/http_winhttp.h"
#include "support/archivos.h"
#include "support/pares.h"
#include "support/servidor_dev_remoto.h"

namespace {

using plataforma::windows::ErrorWin32;

constexpr const wchar_t* kConexiones = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kAjuste = L"WinHttpSettings";

const std::filesystem::path kDirProxy = pruebas::DirPar("proxy");

// The prefix's machine-wide WinHTTP proxy setting, kept as its raw registry value and put
// back as it was (or removed, when there was none) by Restaurar or at the latest on destruction.
class AjusteGuardado {
 public:
  AjusteGuardado() {
    DWORD tamano = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kConexiones, kAjuste, RRF_RT_REG_BINARY, nullptr, nullptr, &tamano) !=
        ERROR_SUCCESS) {
      return;
    }
    valor_.resize(tamano);
    existia_ = RegGetValueW(HKEY_LOCAL_MACHINE, kConexiones, kAjuste, RRF_RT_REG_BINARY, nullptr, valor_.data(),
                            &tamano) == ERROR_SUCCESS;
    valor_.resize(tamano);
  }
  AjusteGuardado(const AjusteGuardado&) = delete;
  AjusteGuardado& operator=(const AjusteGuardado&) = delete;
  ~AjusteGuardado() { Restaurar(); }

  void Restaurar() {
    const LSTATUS s = existia_ ? RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConexiones, kAjuste, REG_BINARY, valor_.data(),
                                                 static_cast<DWORD>(valor_.size()))
                               : RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConexiones, kAjuste);
    EXPECT_TRUE(s == ERROR_SUCCESS || (!existia_ && s == ERROR_FILE_NOT_FOUND))
        << ErrorWin32("RegSetKeyValueW(WinHttpSettings)", static_cast<DWORD>(s)).Mensaje();
  }

 private:
  bool existia_ = false;
  std::vector<BYTE> valor_;
};

struct ProxyMaquinaTest : ::testing::Test {
  AjusteGuardado guardado;
  std::size_t inicioLog = 0;

  void SetUp() override {
    std::string direccion = pruebas::Leer(kDirProxy / "proxy");  // host:port
    while (!direccion.empty() && std::isspace(static_cast<unsigned char>(direccion.back()))) direccion.pop_back();
    ASSERT_FALSE(direccion.empty()) << "el proxy no está en marcha (ctest lo arranca)";
    inicioLog = pruebas::Leer(kDirProxy / "tinyproxy.log").size();
    std::wstring proxy = plataforma::windows::Ancho(direccion);
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.data(), nullptr};
    ASSERT_TRUE(WinHttpSetDefaultProxyConfiguration(&info))
        << plataforma::windows::ErrorUltimo("WinHttpSetDefaultProxyConfiguration").Mensaje();
  }

  // The requests the proxy took since the test began, as its log gives them
  // ("POST http://host:port/path HTTP/1.1", "CONNECT host:port HTTP/1.1").
  std::vector<std::string> Pedidos() const {
    const std::string log = pruebas::Leer(kDirProxy / "tinyproxy.log").substr(inicioLog);
    std::vector<std::string> pedidos;
    constexpr std::string_view kMarca = "Request (file descriptor ";
    for (std::size_t i = log.find(kMarca); i != std::string::npos; i = log.find(kMarca, i + 1)) {
      const std::size_t desde = log.find("): ", i) + 3;
      pedidos.push_back(log.substr(desde, log.find('\n', desde) - desde));
    }
    return pedidos;
  }

  static std::string Control(const std::string& consulta) {
    return pruebas::ServidorDevRemoto(std::make_shared<plataforma::windows::ClienteHttpWinHttp>(),
                                      pruebas::BaseServidorDev())
        .Control(consulta);
  }
};

// The server API client's reports go through the administrator's proxy; the printers' queries,
// over the very same HTTP client, go straight to the printer. With the setting put back, the
// reports go straight to the server again.
TEST_F(ProxyMaquinaTest, ReportsGoThroughTheAdministratorsProxyAndPrinterQueriesNever) {
  const std::uint16_t ipp = pruebas::PuertoPar("ipp");
  ASSERT_NE(ipp, 0);
  const std::string id = pruebas::Unico("p");
  const std::string token = "tok-" + id;
  Control("agente?agenteId=" + id + "&token=" + token);
  const std::string servidor = pruebas::BaseServidorDev();
  const std::string reporte = R"({"version":1,"tomadoEn":"2025-03-14T09:30:15Z","equipo":{"hostname":"PC-proxy"}})";

  auto http = std::make_shared<plataforma::windows::ClienteHttpWinHttp>();
  const client::Client cli = client::Client::New(http, servidor + "/api", "0.7.0");
  auto [r, err] = cli.EnviarReporte(token, reporte);
  ASSERT_FALSE(err) << err.Mensaje();
  auto [mapa, errIpp] = collector::IppConsultar(*http, "127.0.0.1", {.puerto = ipp});
  ASSERT_FALSE(errIpp) << errIpp.Mensaje();
  EXPECT_EQ(mapa["printer-make-and-model"], std::vector<std::string>{"ACME Laser 9"});
  ASSERT_FALSE(cli.EnviarReporte(token, reporte).error);

  const std::string porElProxy = "POST " + servidor + "/api/agentes/reporte HTTP/1.1";
  EXPECT_EQ(Pedidos(), (std::vector<std::string>{porElProxy, porElProxy}));
  const auto recibidos = nlohmann::json::parse(Control("recibidos"));
  EXPECT_EQ(recibidos.back()["ruta"], "/api/agentes/reporte");

  guardado.Restaurar();
  auto directo = std::make_shared<plataforma::windows::ClienteHttpWinHttp>();
  ASSERT_FALSE(client::Client::New(directo, servidor + "/api", "0.7.0").EnviarReporte(token, reporte).error);
  EXPECT_EQ(Pedidos().size(), 2U) << "without the setting the report goes straight to the server";
}

// HTTPS goes through the proxy as a tunnel (CONNECT) to the loopback HTTPS peer, whose
// certificate is self-signed: checking it is the HTTP contract's matter, not this one's.
TEST_F(ProxyMaquinaTest, HttpsGoesThroughTheProxyAsATunnel) {
  const contratos::PuertosHttp puertos = contratos::PuertosParHttp();
  ASSERT_NE(puertos.https, 0);
  plataforma::windows::ClienteHttpWinHttp http;
  plataforma::PedidoHttp p;
  p.metodo = "POST";
  p.url = "https://127.0.0.1:" + std::to_string(puertos.https) + "/eco";
  p.cabeceras = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
  p.cuerpo = "reporte";
  p.verificarTLS = false;
  auto [r, err] = http.Hacer(p, {});
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(nlohmann::json::parse(r.cuerpo)["metodo"], "POST");
  EXPECT_EQ(Pedidos(), std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(puertos.https) + " HTTP/1.1"});
}

}  // namespace
