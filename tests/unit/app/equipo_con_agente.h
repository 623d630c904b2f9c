// For the commands' host tests: a PC of fakes (files, registry, services, processes, WMI,
// ProgramData at /datos, Program Files at /pf, a clock that moves by itself at each pause),
// the agent's console and service manager, and the platform the commands run on, wired to
// them. HTTP and UDP are the host's own clients, for peers on loopback; the start-up jitter
// is always the same.
#pragma once

#include <memory>
#include <utility>

#include "app/comandos.h"
#include "base/ruta.h"
#include "fakes/administrador_servicios_falso.h"
#include "fakes/aleatorio_fijo.h"
#include "fakes/consola_falsa.h"
#include "fakes/sistema_falso.h"
#include "fakes/visor_eventos_falso.h"
#include "plataforma/posix/udp_posix.h"
#include "support/http_prueba.h"
#include "support/plataforma_remota_falsa.h"

namespace pruebas {

struct EquipoConAgente : EquipoFalso {
  // RustDesk's installer is never fetched from outside: a test that wants it serves it on
  // loopback and says where.
  // A started service runs the executable its definition names.
  EquipoConAgente() {
    p.origenRustDesk = {"http://127.0.0.1:1/rustdesk.msi", std::string(64, '0')};
    adm.alIniciar = [this](std::uint32_t pid, const plataforma::DefinicionServicio& def) {
      procesos.imagenes[pid] = base::RutaDeUtf8(def.ejecutable);
    };
  }

  // The platform of this PC, but with the given folders, files and clock: for a test that
  // wants the host's own files.
  app::Plataforma PlataformaCon(plataforma::Entorno& otroEntorno, plataforma::Archivos& otrosArchivos,
                                std::shared_ptr<const base::Reloj> otroReloj) {
    return {.consola = consola,
            .sistema = sistema,
            .reloj = std::move(otroReloj),
            .wmi = wmi,
            .registro = registro,
            .http = NuevoHttp(),
            .udp = std::make_shared<plataforma::posix::UdpPosix>(),
            .entorno = otroEntorno,
            .archivos = otrosArchivos,
            .cerrojos = cerrojos,
            .aleatorio = std::make_shared<fakes::AleatorioFijo>(),
            .servicios = adm,
            .serviciosAjenos = servicios,
            .procesos = procesos,
            .sha256 = sha256,
            .eventos = eventos};
  }

  fakes::ConsolaFalsa consola;
  fakes::InfoSistemaFalsa sistema;
  fakes::AdministradorServiciosFalso adm;
  // Registers its source in the registry above.
  fakes::VisorEventosFalso eventos{registro};
  app::Plataforma p = PlataformaCon(entorno, archivos, reloj);
};

}  // namespace pruebas
