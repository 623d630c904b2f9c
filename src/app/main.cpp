// The composition root: the only place that picks the real Windows platform.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/comandos.h"
#include "base/reloj.h"
#include "plataforma/windows/aleatorio_windows.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/arranque_windows.h"
#include "plataforma/windows/consola_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/servicios_ajenos_windows.h"
#include "plataforma/windows/servicios_windows.h"
#include "plataforma/windows/sha256_windows.h"
#include "plataforma/windows/sistema_windows.h"
#include "plataforma/windows/udp_windows.h"
#include "plataforma/windows/wmi_windows.h"

int main() {
  plataforma::windows::RestringirCargaDeDLL();
  const std::vector<std::string> argumentos = plataforma::windows::ArgumentosDelProceso();

  plataforma::windows::ConsolaWindows consola;
  plataforma::windows::InfoSistemaWindows sistema;
  plataforma::windows::WmiWindows wmi;
  plataforma::windows::RegistroWindows registro;
  plataforma::windows::EntornoWindows entorno;
  plataforma::windows::ArchivosWindows archivos;
  plataforma::windows::AdministradorServiciosWindows servicios;
  plataforma::windows::ServiciosAjenosWindows serviciosAjenos;
  plataforma::windows::ProcesosWindows procesos;
  plataforma::windows::Sha256Windows sha256;
  app::Plataforma plataforma{.consola = consola,
                             .sistema = sistema,
                             .reloj = std::make_shared<base::RelojSistema>(),
                             .wmi = wmi,
                             .registro = &registro,
                             .http = std::make_shared<plataforma::windows::ClienteHttpWinHttp>(),
                             .udp = std::make_shared<plataforma::windows::UdpWindows>(),
                             .entorno = &entorno,
                             .archivos = &archivos,
                             .aleatorio = std::make_shared<plataforma::windows::AleatorioWindows>(),
                             .servicios = &servicios,
                             .serviciosAjenos = &serviciosAjenos,
                             .procesos = &procesos,
                             .sha256 = &sha256,
                             .origenRustDesk = remoto::OrigenOficial(),
                             .plazosRustDesk = {},
                             .servidorPorDefecto = app::ServidorPorDefecto()};
  const int codigo = app::Principal(plataforma, argumentos);
  // Tasks nobody waits for may still be parked (a long poll, an installation): the process
  // ends here, without running destructors under them.
  std::fflush(nullptr);
  std::_Exit(codigo);
}
