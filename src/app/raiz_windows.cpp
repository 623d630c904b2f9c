/*
 * Builds the Windows implementation of each platform service, gathers them in one Plataforma and
 * runs Principal on it with the process's arguments. What Principal returns becomes the exit code.
 * The objects live in this one stack frame, which is never unwound, so work still using them when
 * Principal returns keeps valid references until the process is gone.
 */
#include "app/raiz_windows.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/comandos.h"
#include "base/reloj.h"
#include "plataforma/windows/aleatorio_windows.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/cerrojos_windows.h"
#include "plataforma/windows/consola_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/procesos_windows.h"
#include "plataforma/windows/registro_windows.h"
#include "plataforma/windows/servicios_ajenos_windows.h"
#include "plataforma/windows/servicios_windows.h"
#include "plataforma/windows/sha256_windows.h"
#include "plataforma/windows/sistema_windows.h"
#include "plataforma/windows/udp_windows.h"
#include "plataforma/windows/visor_eventos_windows.h"
#include "plataforma/windows/wmi_windows.h"

namespace app {

// The two by-value parameters are moved into the Plataforma and are not to be read after it is
// built. argumentos is only a view: the caller's strings must outlive the call, which they do
// because it never returns.
void CorrerEnWindowsYSalir(std::span<const std::string> argumentos, std::string servidorPorDefecto,
                           remoto::OrigenInstalador origenRustDesk) {
  plataforma::windows::ConsolaWindows consola;
  plataforma::windows::InfoSistemaWindows sistema;
  plataforma::windows::WmiWindows wmi;
  plataforma::windows::RegistroWindows registro;
  plataforma::windows::EntornoWindows entorno;
  plataforma::windows::ArchivosWindows archivos;
  plataforma::windows::CerrojosWindows cerrojos;
  plataforma::windows::AdministradorServiciosWindows servicios;
  plataforma::windows::ServiciosAjenosWindows serviciosAjenos;
  plataforma::windows::ProcesosWindows procesos;
  plataforma::windows::Sha256Windows sha256;
  // Takes registro, so it has to be declared after it.
  plataforma::windows::VisorEventosWindows eventos(registro);
  // Designated initialisers must follow the order in which Plataforma declares its members. Those
  // made with make_shared can be co-owned by tasks; the others are the locals above.
  Plataforma plataforma{.consola = consola,
                        .sistema = sistema,
                        .reloj = std::make_shared<base::RelojSistema>(),
                        .wmi = wmi,
                        .registro = registro,
                        .http = std::make_shared<plataforma::windows::ClienteHttpWinHttp>(),
                        .udp = std::make_shared<plataforma::windows::UdpWindows>(),
                        .entorno = entorno,
                        .archivos = archivos,
                        .cerrojos = cerrojos,
                        .aleatorio = std::make_shared<plataforma::windows::AleatorioWindows>(),
                        .servicios = servicios,
                        .serviciosAjenos = serviciosAjenos,
                        .procesos = procesos,
                        .sha256 = sha256,
                        .eventos = eventos,
                        .origenRustDesk = std::move(origenRustDesk),
                        .plazosRustDesk = {},
                        .servidorPorDefecto = std::move(servidorPorDefecto)};
  const int codigo = Principal(plataforma, argumentos);
  // A task let go past its stop's deadline may still be parked on the objects above: the
  // process ends here, without running a destructor under it.
  std::fflush(nullptr);
  // _Exit need not write out buffered C streams, hence the fflush before it: without that, the
  // last lines of redirected output could be lost.
  std::_Exit(codigo);
}

}  // namespace app
