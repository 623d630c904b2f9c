// One link at run time: its report cycle, which sends its queue (cola.h), and the one-shot
// sending of the "send" command.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/cola.h"
#include "base/error.h"
#include "base/log.h"
#include "client/client.h"
#include "collector/reporte.h"
#include "config/config.h"
#include "plataforma/http.h"

namespace agent {

// Builds one report for the agent version. The composition root hands in the real
// collection; tests hand in a stand-in, so that they never read the machine.
using Recolector = std::function<collector::Reporte(std::string_view version)>;

// What every agent of a process shares. The store and the collector must outlive the agents.
struct Dependencias {
  const config::Almacen& almacen;
  std::shared_ptr<plataforma::ClienteHttp> http;
  Recolector recolectar;
};

// One link at run time. Created by Nuevo and owned by whoever runs it.
class Agente {
 public:
  // The link's client, its logger ("[Nombre] " before the base logger's lines) and the
  // action that saves the whole configuration when the server changes the link.
  static std::shared_ptr<Agente> Nuevo(const Dependencias& deps, std::shared_ptr<config::Vinculo> v,
                                       std::shared_ptr<std::mutex> cfgMu, std::function<base::Error()> guardar,
                                       std::string version, const base::Log& log);

  // One report cycle: collect, queue, send the queue oldest first.
  base::Error Ciclo();
  // Sends the link's queue, oldest first, until a file fails to go.
  base::Error VaciarCola();

 private:
  Agente(const Dependencias& deps, std::shared_ptr<config::Vinculo> v, std::shared_ptr<std::mutex> cfgMu,
         std::function<base::Error()> guardar, std::string version, const base::Log& log);

  Dependencias deps_;
  // The record the configuration holds. IntervaloSegundos and Continuo are read and
  // written only while cfgMu_ is held; the other fields do not change while it runs.
  std::shared_ptr<config::Vinculo> v_;
  client::Client cli_;
  std::string version_;
  base::Log log_;
  std::mutex mu_;  // held for the whole of each cycle of this link
  std::shared_ptr<std::mutex> cfgMu_;
  std::function<base::Error()> guardar_;
};

// One cycle per link, in order; one line per failed link in the error.
base::Error EnviarATodos(const Dependencias& deps, config::Config& cfg, std::string_view version, const base::Log& log);

}  // namespace agent
