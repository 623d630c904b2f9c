// The entry point's logic and the command dispatcher, with what the other commands share:
// the usage text, the default server, the administrator check and JSON printing.
#pragma once

#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/agente.h"
#include "base/error.h"
#include "base/json.h"
#include "base/log.h"
#include "base/reloj.h"
#include "collector/reporte.h"
#include "config/config.h"
#include "plataforma/aleatorio.h"
#include "plataforma/archivos.h"
#include "plataforma/cerrojos.h"
#include "plataforma/consola.h"
#include "plataforma/entorno.h"
#include "plataforma/http.h"
#include "plataforma/procesos.h"
#include "plataforma/registro.h"
#include "plataforma/servicios.h"
#include "plataforma/servicios_ajenos.h"
#include "plataforma/sha256.h"
#include "plataforma/sistema.h"
#include "plataforma/udp.h"
#include "plataforma/visor_eventos.h"
#include "plataforma/wmi.h"
#include "remoto/rustdesk.h"

namespace app {

// The default server: the build setting when it is not empty, else the production API.
std::string ServidorPorDefectoDe(std::string_view ajuste, std::string_view produccion);
std::string ServidorPorDefecto();

// The platform the commands run on, chosen by the composition root (real or fake): all of it,
// always.
struct Plataforma {
  plataforma::Consola& consola;
  plataforma::InfoSistema& sistema;
  // Shared, as the HTTP and UDP clients and the source of jitter below: the tasks of a link or
  // of a printer query may outlive the command that started them.
  std::shared_ptr<const base::Reloj> reloj;
  plataforma::Wmi& wmi;
  plataforma::Registro& registro;
  std::shared_ptr<plataforma::ClienteHttp> http;
  std::shared_ptr<plataforma::Udp> udp;
  // The data directory and the server.
  plataforma::Entorno& entorno;
  plataforma::Archivos& archivos;
  // The lock that every process of the agent changes config.json under.
  plataforma::Cerrojos& cerrojos;
  // The links' start-up jitter.
  std::shared_ptr<plataforma::Aleatorio> aleatorio;
  // The agent's own service, and what RustDesk's operations go through besides the above.
  plataforma::AdministradorServicios& servicios;
  plataforma::ServiciosAjenos& serviciosAjenos;
  plataforma::Procesos& procesos;
  plataforma::Sha256& sha256;
  // The Application log: the source that installing registers, and the service's events.
  plataforma::VisorEventos& eventos;
  // Where RustDesk's installer comes from, and how long its commands may take.
  remoto::OrigenInstalador origenRustDesk = remoto::OrigenOficial();
  remoto::PlazosRustDesk plazosRustDesk;
  // Where "enroll" and the wizard enroll unless told otherwise: the build's setting.
  std::string servidorPorDefecto = ServidorPorDefecto();
};

extern const std::string_view kTextoUso;

// Null when this process runs elevated; else the refusal every admin command returns.
base::Error ExigirAdmin(plataforma::Consola& consola);
// The error of a configuration that could not be read; without administrator rights (the data
// folder is theirs and the system's alone) it says that an administrator console is needed.
base::Error SinPermisoDeLectura(plataforma::Consola& consola, const base::Error& err);

// The store of the configuration and the queues, in the platform's data directory.
config::Almacen AlmacenDe(Plataforma& p);

// One report of this PC, read from the platform the process runs on; a stop asks nothing more.
collector::Reporte Recolectar(Plataforma& p, std::string_view version, std::stop_token parar = {});

// What the links of this process run on: the platform's HTTP client, clock and jitter, its
// reports (Recolectar), and almacen, which must outlive them.
agent::Dependencias DependenciasDe(Plataforma& p, const config::Almacen& almacen);

// What RustDesk's operations go through, taken from the platform the process runs on, and
// RustDesk on it; its operations end when detener is requested (the service's stop).
remoto::PlataformaRemota PlataformaRemotaDe(Plataforma& p, std::stop_token detener = {});
std::unique_ptr<remoto::RustDesk> RustDeskDe(Plataforma& p, std::stop_token detener = {});

// The log of the commands run in the foreground: each line on standard output.
base::Log LogEnConsola(Plataforma& p);

// Standard output of the dialogues, where a failed write has nowhere else to be told: the
// text as it is, and the text followed by a line feed.
void Escribir(plataforma::Consola& consola, std::string_view texto);
void Imprimir(plataforma::Consola& consola, std::string_view texto);

// Writes the value to standard output as indented JSON and a line feed.
base::Error ImprimirJson(plataforma::Consola& consola, const base::Json& valor);

// Runs one command word with its remaining arguments.
base::Error Ejecutar(Plataforma& p, std::string_view comando, std::span<const std::string> argumentos);

// The whole process: argumentos are the command-line arguments after the program name.
// Returns the exit code.
int Principal(Plataforma& p, std::span<const std::string> argumentos);

}  // namespace app
