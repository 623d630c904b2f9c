// For the commands' host tests: a PC of fakes (files, registry, services, processes, WMI,
// ProgramData at /datos, Program Files at /pf, a clock that moves by itself at each pause),
// the agent's console and service manager, and the platform the commands run on, wired to
// them. HTTP is the host's own client, for servers on loopback.
#pragma once

#include "app/comandos.h"
#include "fakes/administrador_servicios_falso.h"
#include "fakes/consola_falsa.h"
#include "fakes/sistema_falso.h"
#include "support/http_prueba.h"
#include "support/plataforma_remota_falsa.h"

namespace pruebas {

struct EquipoConAgente : EquipoFalso {
  // RustDesk's installer is never fetched from outside: a test that wants it serves it on
  // loopback and says where.
  EquipoConAgente() { p.origenRustDesk = {"http://127.0.0.1:1/rustdesk.msi", std::string(64, '0')}; }

  fakes::ConsolaFalsa consola;
  fakes::InfoSistemaFalsa sistema;
  fakes::AdministradorServiciosFalso adm;
  app::Plataforma p{.consola = consola,
                    .sistema = sistema,
                    .reloj = reloj,
                    .wmi = wmi,
                    .registro = &registro,
                    .http = NuevoHttp(),
                    .entorno = &entorno,
                    .archivos = &archivos,
                    .cerrojos = cerrojos,
                    .servicios = &adm,
                    .serviciosAjenos = &servicios,
                    .procesos = &procesos,
                    .sha256 = &sha256};
};

}  // namespace pruebas
