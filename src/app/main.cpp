// The program: the command line run on the real Windows platform (raiz_windows.cpp).
#include <string>
#include <vector>

#include "app/comandos.h"
#include "app/raiz_windows.h"
#include "plataforma/windows/arranque_windows.h"
#include "remoto/rustdesk.h"

int main() {
  plataforma::windows::RestringirCargaDeDLL();
  const std::vector<std::string> argumentos = plataforma::windows::ArgumentosDelProceso();
  app::CorrerEnWindowsYSalir(argumentos, app::ServidorPorDefecto(), remoto::OrigenOficial());
}
