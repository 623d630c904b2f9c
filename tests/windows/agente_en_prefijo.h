// The agent as the Windows tests' prefix holds it: its data folder read through the real
// platform, its service (CorvialtexAgent) in the prefix's service manager, and the
// development server it reports to. For the tests that install the real product there.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "config/config.h"
#include "plataforma/servicios.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/cerrojos_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "plataforma/windows/servicios_windows.h"
#include "support/hasta.h"
#include "support/servidor_dev_remoto.h"

namespace pruebas {

struct AgenteEnPrefijo {
  // Waits for what the service does in its own process; each look may ask the development
  // server, so it looks ten times a second.
  static bool Hasta(const std::function<bool()>& hecho,
                    std::chrono::steady_clock::duration guarda = std::chrono::seconds(90)) {
    return pruebas::Hasta(hecho, guarda, std::chrono::milliseconds(100));
  }

  plataforma::windows::EntornoWindows entorno_;
  plataforma::windows::ArchivosWindows archivos_;
  plataforma::windows::CerrojosWindows cerrojos_;
  const config::Almacen almacen_{entorno_, archivos_, cerrojos_};
  plataforma::windows::AdministradorServiciosWindows servicios_;
  plataforma::DefinicionServicio def_ = [] {
    plataforma::DefinicionServicio d;
    d.nombre = "CorvialtexAgent";
    return d;
  }();
  ServidorDevRemoto servidor_{std::make_shared<plataforma::windows::ClienteHttpWinHttp>(), BaseServidorDev()};
};

}  // namespace pruebas
