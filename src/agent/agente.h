// One link at run time: its report cycle, which sends its queue (cola.h), the one-shot
// sending of the "send" command, and the run of a link in the service (runtime.cpp): the
// periodic reports, the long poll for the web panel's requests and the remote-support state.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/cola.h"
#include "base/error.h"
#include "base/log.h"
#include "base/reloj.h"
#include "client/client.h"
#include "collector/reporte.h"
#include "config/compartida.h"
#include "config/config.h"
#include "plataforma/aleatorio.h"
#include "plataforma/http.h"
#include "remoto/controlador.h"

namespace agent {

// Builds one report for the agent version, asking nothing more once parar is stopped (the
// report is then thrown away). The composition root hands in the real collection; tests hand
// in a stand-in, so that they never read the machine.
using Recolector = std::function<collector::Reporte(std::string_view version, std::stop_token parar)>;

// What every agent of a process shares. The store (and what it reads through) must outlive
// the agents; the runtime's tasks hold the agent itself.
struct Dependencias {
  const config::Almacen& almacen;
  std::shared_ptr<plataforma::ClienteHttp> http;
  Recolector recolectar;
  // For the run of a link (Correr): its clock and the source of its start-up jitter. The
  // machine's clock when none is given.
  std::shared_ptr<const base::Reloj> reloj = nullptr;
  std::shared_ptr<plataforma::Aleatorio> aleatorio = nullptr;
};

// The long poll of a link: its client's EsperarPedido, unless a test hands in its own.
using Pedidos = std::function<base::Resultado<client::RespuestaPedido>(std::stop_token, std::string_view token)>;

// One link at run time. Created by Nuevo and owned by whoever runs it, and by the tasks of
// its run while they last.
class Agente : public std::enable_shared_from_this<Agente> {
 public:
  // v: the link as the configuration had it when the run began (its account, token, name and
  // consent do not change while it runs; its mode and interval are read from cfg, which the
  // server's changes go to). Also the remote support controller of the process (none for
  // one-shot sending) and the base logger, whose lines the link's own begin with "[Nombre] ".
  static std::shared_ptr<Agente> Nuevo(const Dependencias& deps, config::Vinculo v,
                                       std::shared_ptr<config::ConfigCompartida> cfg,
                                       std::shared_ptr<remoto::Controlador> ctrl, std::string version,
                                       const base::Log& log);

  // One report cycle: collect, queue, send the queue oldest first. Once the link has ended
  // (revoked), a cycle does nothing and says so, even one that was waiting for its turn. A stop
  // ends the wait for the turn to collect and the collection, whose report is then not queued
  // (collector::ErrRecoleccionDetenida), and the sending; what was not sent stays queued.
  base::Error Ciclo(std::stop_token parar = {});
  // Sends the link's queue, oldest first, until a file fails to go.
  base::Error VaciarCola(std::stop_token parar = {});

  // Runs the link until the stop (no error) or until the server revokes its token (an error
  // that is client::ErrRevocado). Three tasks: the long poll on the calling thread, the
  // periodic reports and the remote-support state on two of their own. The first to end
  // ends the other two, and Correr returns once all three have.
  base::Error Correr(std::stop_token token);
  // Ends the link for good: no cycle starts any more, and the one running (if any) has
  // finished when this returns. For whoever deletes the link's queue afterwards.
  void Terminar();
  // The tasks of Correr still running.
  int TareasVivas() const { return tareas_.load(); }
  // The link's logger: the base logger's lines after "[Nombre] ".
  const base::Log& LogDelVinculo() const { return log_; }

  // Stand-ins for the long poll and the report action (tests).
  void Sustituir(Pedidos pedidos, std::function<base::Error(std::stop_token)> reportar);

 private:
  Agente(const Dependencias& deps, config::Vinculo v, std::shared_ptr<config::ConfigCompartida> cfg,
         std::shared_ptr<remoto::Controlador> ctrl, std::string version, const base::Log& log);

  // The periodic reports.
  base::Error reportarPeriodico(std::stop_token token);
  bool continuo() const;
  base::Duracion intervalo() const;
  bool aplicarModo(bool continuo, std::int64_t segundos);
  bool dormir(const std::stop_token& token, base::Duracion duracion) const;
  // The long poll and the remote-support state.
  base::Error escucharPedidos(std::stop_token token);
  void pedirSoporte(const std::optional<client::PedidoSoporte>& pedido);
  base::Error informarSoporte(std::stop_token token);

  Dependencias deps_;
  // The link when the run began; its mode and interval are read from cfg_.
  const config::Vinculo v_;
  client::Client cli_;
  std::string version_;
  base::Log log_;
  std::mutex mu_;  // held for the whole of each cycle of this link
  std::shared_ptr<config::ConfigCompartida> cfg_;
  std::shared_ptr<remoto::Controlador> ctrl_;
  Pedidos ped_;
  std::function<base::Error(std::stop_token)> reportar_;
  std::atomic<bool> sinPedidos_{false};  // the server offers no requests
  std::atomic<bool> terminado_{false};
  std::atomic<int> tareas_{0};
};

// The link as remote support knows it: its server in one spelling, and its identifier.
remoto::Cuenta CuentaDe(const config::Vinculo& v);

// One cycle per link, in order; one line per failed link in the error. The server's changes of
// the links are saved to config.json as it is on the disk then.
base::Error EnviarATodos(const Dependencias& deps, const config::Config& cfg, std::string_view version,
                         const base::Log& log);

}  // namespace agent
