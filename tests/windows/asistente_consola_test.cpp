// The setup wizard's Spanish on a real console: the wizard writes through the real console
// (its answers come from a script: nobody types here), and the console's screen is read back
// cell by cell. CTest runs this test on a pseudo-terminal, which Wine turns into a real
// console.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "app/asistente.h"
#include "base/ajustes_compilacion.h"
#include "base/utf.h"
#include "fakes/administrador_servicios_falso.h"
#include "fakes/aleatorio_fijo.h"
#include "fakes/archivos_falso.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "fakes/procesos_falsos.h"
#include "fakes/registro_falso.h"
#include "fakes/reloj_falso.h"
#include "fakes/servicios_falsos.h"
#include "fakes/sistema_falso.h"
#include "fakes/visor_eventos_falso.h"
#include "fakes/wmi_falso.h"
#include "plataforma/windows/consola_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/sha256_windows.h"
#include "plataforma/windows/udp_windows.h"
#include "plataforma/windows/win32.h"

namespace {

// The real console for what is written; the answers from a script.
class ConsolaConGuion final : public plataforma::Consola {
 public:
  explicit ConsolaConGuion(std::deque<std::string> respuestas) : respuestas_(std::move(respuestas)) {}
  base::Error EscribirSalida(std::string_view texto) override { return real_.EscribirSalida(texto); }
  base::Error EscribirError(std::string_view texto) override { return real_.EscribirError(texto); }
  base::Resultado<std::string> LeerLinea() override {
    if (respuestas_.empty()) return {{}, base::NewError("fin de la entrada")};
    std::string r = respuestas_.front();
    respuestas_.pop_front();
    return {r, {}};
  }
  bool EsAdministrador() override { return true; }
  base::Error RelanzarElevado(const std::vector<std::string>&) override { return base::NewError("no"); }
  base::Error SinInterrupciones(const std::function<base::Error()>& paso) override {
    return real_.SinInterrupciones(paso);
  }

 private:
  plataforma::windows::ConsolaWindows real_;
  std::deque<std::string> respuestas_;
};

TEST(AsistenteConsolaTest, TheWizardsSpanishShowsOnARealConsole) {
  HANDLE salida = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD modo = 0;
  if (!GetConsoleMode(salida, &modo)) GTEST_SKIP() << "standard output is not a console here";
  SetConsoleOutputCP(437);  // a code page without the Spanish letters: UTF-16 output must not care
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(salida, &info));
  const SHORT primera = info.dwCursorPosition.Y;

  // A PC never enrolled; three blank codes, then the pause.
  ConsolaConGuion consola({"", "", ""});
  fakes::InfoSistemaFalsa sistema;
  fakes::WmiFalso wmi;
  fakes::RegistroFalso registro;
  fakes::EntornoFalso entorno;
  entorno.variables["ProgramData"] = "C:\\nada";
  fakes::ArchivosFalso archivos;
  fakes::CerrojosFalsos cerrojos;
  fakes::AdministradorServiciosFalso servicios;
  fakes::ServiciosFalsos serviciosAjenos;
  fakes::ProcesosFalsos procesos;
  plataforma::windows::Sha256Windows sha256;
  fakes::VisorEventosFalso eventos(registro);
  app::Plataforma p{.consola = consola,
                    .sistema = sistema,
                    .reloj = std::make_shared<fakes::RelojFalso>(),
                    .wmi = wmi,
                    .registro = registro,
                    .http = std::make_shared<plataforma::windows::ClienteHttpWinHttp>(),
                    .udp = std::make_shared<plataforma::windows::UdpWindows>(),
                    .entorno = entorno,
                    .archivos = archivos,
                    .cerrojos = cerrojos,
                    .aleatorio = std::make_shared<fakes::AleatorioFijo>(),
                    .servicios = servicios,
                    .serviciosAjenos = serviciosAjenos,
                    .procesos = procesos,
                    .sha256 = sha256,
                    .eventos = eventos,
                    .servidorPorDefecto = std::string(base::ajustes::kApiProduccion)};
  EXPECT_FALSE(app::Asistente(p));
  ASSERT_FALSE(consola.EscribirSalida("\n"));

  const std::vector<std::wstring> esperadas = {
      L"==============================================",
      L"  Corvialtex - Agente de monitoreo  v" + plataforma::windows::Ancho(base::ajustes::kVersionAgente),
      L"==============================================",
      L"",
      L"Reporta a tu servicio técnico el estado del equipo:",
      L"discos, batería, memoria, espacio, antivirus e impresoras.",
      L"NO lee archivos, fotos, contraseñas ni historial.",
      L"El soporte remoto es aparte: se pregunta y es opcional.",
      L"",
      L"Código de vinculación (lo da el técnico): Código de vinculación (lo da el técnico): Código de "
      L"vinculación (lo da el técnico): ",
      L"Presiona Enter para salir...",
  };
  // The screen from where the wizard began, rows joined where a line wrapped.
  ASSERT_TRUE(GetConsoleScreenBufferInfo(salida, &info));
  const SHORT ancho = info.dwSize.X;
  std::vector<std::wstring> leidas;
  std::wstring linea;
  for (SHORT y = primera; y < info.dwCursorPosition.Y; ++y) {
    std::wstring fila(static_cast<std::size_t>(ancho), L'\0');
    DWORD n = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(salida, fila.data(), static_cast<DWORD>(fila.size()), COORD{0, y}, &n));
    fila.resize(n);
    linea += fila;
    // A row written to its last column goes on in the next one.
    if (!fila.empty() && fila.back() != L' ' && static_cast<SHORT>(fila.size()) == ancho) continue;
    while (!linea.empty() && linea.back() == L' ') linea.pop_back();
    leidas.push_back(linea);
    linea.clear();
  }
  ASSERT_GE(leidas.size(), esperadas.size());
  for (std::size_t i = 0; i < esperadas.size() - 2; ++i) EXPECT_EQ(leidas[i], esperadas[i]) << i;
  // The prompts stay on one line; the pause comes after an empty one.
  EXPECT_EQ(leidas[esperadas.size() - 2].substr(0, 42), esperadas[esperadas.size() - 2].substr(0, 42));
  EXPECT_NE(std::find(leidas.begin(), leidas.end(), esperadas.back()), leidas.end());
}

}  // namespace
