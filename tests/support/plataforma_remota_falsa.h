// For host tests: fakes of everything RustDesk's operations go through, the host's SHA-256
// and HTTP client for downloads from the loopback peer, and a clock that moves by itself at
// each pause.
#pragma once

#include <memory>

#include "fakes/archivos_falso.h"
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
    return {entorno, archivos, registro, servicios, procesos, wmi, reloj, pruebas::NuevoHttp(), sha256};
  }

  std::shared_ptr<fakes::RelojFalso> reloj = std::make_shared<fakes::RelojFalso>();
  fakes::EntornoFalso entorno;
  fakes::ArchivosFalso archivos;
  fakes::RegistroFalso registro;
  fakes::ServiciosFalsos servicios;
  fakes::ProcesosFalsos procesos;
  fakes::WmiFalso wmi;
  plataforma::posix::Sha256OpenSsl sha256;
};

// The same with the machine's folders: ProgramData is /datos and Program Files is /pf, both
// there.
struct EquipoFalso : PlataformaRemotaFalsa {
  EquipoFalso() {
    entorno.variables["ProgramData"] = "/datos";
    entorno.variables["ProgramFiles"] = "/pf";
    archivos.PonerDirectorio("/datos");
    archivos.PonerDirectorio("/pf");
  }
};

}  // namespace pruebas
