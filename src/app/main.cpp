// The composition root: the only place that picks the real Windows platform.
#include <memory>
#include <string>
#include <vector>

#include "app/comandos.h"
#include "base/reloj.h"
#include "plataforma/windows/arranque_windows.h"
#include "plataforma/windows/consola_windows.h"
#include "plataforma/windows/sistema_windows.h"
#include "plataforma/windows/wmi_windows.h"

int main() {
  plataforma::windows::RestringirCargaDeDLL();
  const std::vector<std::string> argumentos = plataforma::windows::ArgumentosDelProceso();

  plataforma::windows::ConsolaWindows consola;
  plataforma::windows::InfoSistemaWindows sistema;
  plataforma::windows::WmiWindows wmi;
  app::Plataforma plataforma{consola, sistema, std::make_shared<base::RelojSistema>(), wmi};
  return app::principal(plataforma, argumentos);
}
