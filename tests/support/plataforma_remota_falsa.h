// For host tests: fakes of everything RustDesk's operations go through, the host's SHA-256
// and HTTP client for downloads from the loopback peer, a clock that moves by itself at each
// pause, and the stop of the operations.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "base/ajustes_compilacion.h"
#include "fakes/archivos_falso.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "fakes/procesos_falsos.h"
#include "fakes/registro_falso.h"
#include "fakes/reloj_falso.h"
#include "fakes/servicios_falsos.h"
#include "fakes/wmi_falso.h"
#include "plataforma/posix/sha256_openssl.h"
#include "remoto/rustdesk.h"
#include "support/http_prueba.h"

namespace pruebas {

struct PlataformaRemotaFalsa {
  PlataformaRemotaFalsa() { reloj->AvanzarSolo(); }
  remoto::PlataformaRemota Plataforma() {
    remoto::PlataformaRemota p{entorno, archivos, registro, servicios, procesos, wmi, reloj, pruebas::NuevoHttp(),
                               sha256};
    p.protegerDatos = [this] {
      ++protecciones;
      if (falloProteger) return falloProteger;
      return plataforma::CrearCamino(archivos, dirDatos);
    };
    p.detener = parar.get_token();
    return p;
  }

  // Runs the operation on a thread of its own, as the agent's service does, until it waits on
  // that clock (in a pause, or in a child that hangs until its stop); then asks for the stop
  // from this thread and gives what the operation returned.
  base::Error DetenerAlEsperar(const fakes::RelojFalso& espera, const std::function<base::Error()>& operacion) {
    base::Error err;
    std::thread hilo([&] { err = operacion(); });
    EXPECT_TRUE(espera.EsperarParados(1)) << "the operation never waited";
    parar.request_stop();
    hilo.join();
    return err;
  }

  std::shared_ptr<fakes::RelojFalso> reloj = std::make_shared<fakes::RelojFalso>();
  fakes::EntornoFalso entorno;
  fakes::ArchivosFalso archivos;
  fakes::RegistroFalso registro;
  fakes::ServiciosFalsos servicios;
  fakes::ProcesosFalsos procesos;
  fakes::WmiFalso wmi;
  plataforma::posix::Sha256OpenSsl sha256;
  std::stop_source parar;  // the operations' stop, as the service's
  // Where protegerDatos makes the data folders, and how many times it was asked to.
  std::filesystem::path dirDatos = "/datos/Corvialtex/Agent";
  int protecciones = 0;
  base::Error falloProteger;  // what protegerDatos gives instead, when set
};

// The same with the machine's folders (ProgramData is /datos and Program Files is /pf, both
// there) and its locks.
struct EquipoFalso : PlataformaRemotaFalsa {
  EquipoFalso() {
    entorno.variables["ProgramData"] = "/datos";
    entorno.variables["ProgramFiles"] = "/pf";
    archivos.PonerDirectorio("/datos");
    archivos.PonerDirectorio("/pf");
  }

  fakes::CerrojosFalsos cerrojos;

  static constexpr const char* kCodigoProductoRustDesk = "{5E5C1A3B-0000-4000-8000-000000000001}";
  static std::filesystem::path ExeRustDesk() { return "/pf/RustDesk/rustdesk.exe"; }
  static std::filesystem::path LogInstalacionRustDesk() { return "/datos/Corvialtex/Agent/rustdesk-instalacion.log"; }
  static std::filesystem::path MarcaRustDesk() { return "/datos/Corvialtex/Agent/rustdesk-propio.json"; }
  // The mark the agent writes once its installation of that RustDesk succeeded.
  static std::string MarcaDe(const std::string& version = std::string(base::ajustes::kVersionRustDesk),
                             const std::string& codigo = kCodigoProductoRustDesk, std::size_t tamano = 2) {
    return R"({"version":")" + version + R"(","codigoProducto":")" + codigo + R"(","tamano":)" +
           std::to_string(tamano) + "}";
  }
  // RustDesk as its installer leaves it: the program, its service (automatic start) and its
  // two uninstall entries with its version; when the agent installed it, also msiexec's log
  // and the agent's mark in the data folder.
  void PonerRustDesk(bool porAgente, const std::string& version = std::string(base::ajustes::kVersionRustDesk)) {
    archivos.PonerDirectorio("/pf/RustDesk");
    archivos.PonerArchivo(ExeRustDesk(), "MZ");
    if (porAgente) {
      archivos.PonerArchivo(LogInstalacionRustDesk(), "registro de msiexec");
      archivos.PonerArchivo(MarcaRustDesk(), MarcaDe(version));
    }
    fakes::ServiciosFalsos::Servicio s;
    s.config = {plataforma::InicioServicio::Automatico, false};
    servicios.Crear(remoto::kServicioRustDesk, s);
    const std::string paquete = std::string(remoto::kClaveDesinstalar) + "\\" + kCodigoProductoRustDesk;
    registro.Poner(paquete, "DisplayName", "RustDesk");
    registro.Poner(paquete, "DisplayVersion", version);
    registro.Poner(remoto::kEntradaPropiaRustDesk, "DisplayName", "RustDesk");
    registro.Poner(remoto::kEntradaPropiaRustDesk, "DisplayVersion", version);
  }
};

}  // namespace pruebas
