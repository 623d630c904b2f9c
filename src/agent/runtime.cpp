// The run of one link in the service: three tasks (periodic reports, the long poll for the
// web panel's requests, the remote-support state), and the reporting modes they share.
#include <chrono>
#include <thread>
#include <vector>

#include "agent/agente.h"
#include "base/formato.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPrimeraEsperaMin = 5;   // seconds before the first periodic report:
constexpr std::int64_t kPrimeraEsperaMax = 29;  // spread so that PCs started together do not report together
constexpr base::Duracion kTrasFalloPedido = 15s;
constexpr base::Duracion kTrasSinPedidos = 600s;
constexpr base::Duracion kEntreReportesAPedido = 30s;  // between the starts of two
constexpr base::Duracion kTrasFalloEstado = 60s;

// Where the three tasks of a run leave their results. Shared by the run and its tasks: the
// run does not wait for the tasks that did not end it.
struct Resultados {
  std::mutex mu;
  std::vector<base::Error> errores;
  base::Senal llego{base::Senal::Modo::Queda};
};

}  // namespace

base::Error Agente::Correr(std::stop_token token) {
  auto hijo = std::make_shared<std::stop_source>();
  auto resultados = std::make_shared<Resultados>();
  using Tarea = base::Error (Agente::*)(std::stop_token);
  for (const Tarea tarea : {&Agente::escucharPedidos, &Agente::reportarPeriodico, &Agente::informarSoporte}) {
    ++*tareas_;
    std::thread([yo = shared_from_this(), tarea, hijo, resultados, tareas = tareas_] {
      base::Error err = ((*yo).*tarea)(hijo->get_token());
      {
        const std::lock_guard lock(resultados->mu);
        resultados->errores.push_back(std::move(err));
      }
      resultados->llego.Levantar();
      --*tareas;
    }).detach();
  }
  // The run ends with its caller's stop or with the first task that ends.
  const base::FinEspera fin = deps_.reloj->Esperar(token, base::kSinLimite, &resultados->llego);
  hijo->request_stop();
  if (fin == base::FinEspera::Detenida) return {};
  const std::lock_guard lock(resultados->mu);
  const base::Error& primero = resultados->errores.front();
  if (!base::Is(primero, client::ErrRevocado)) return {};
  terminado_ = true;
  return primero;
}

bool Agente::dormir(const std::stop_token& token, base::Duracion duracion) const {
  return deps_.reloj->Dormir(token, duracion);
}

bool Agente::continuo() {
  const std::lock_guard cfg(*cfgMu_);
  return v_->Continuo || sinPedidos_;
}

base::Duracion Agente::intervalo() {
  const std::lock_guard cfg(*cfgMu_);
  return base::Segundos(v_->Intervalo());
}

base::Error Agente::reportarPeriodico(std::stop_token token) {
  base::Duracion espera = base::Segundos(deps_.aleatorio->Entre(kPrimeraEsperaMin, kPrimeraEsperaMax));
  for (;;) {
    if (!dormir(token, espera)) return {};
    // Read now: a change made by the cycle below takes effect one wait later.
    espera = intervalo();
    if (!continuo()) continue;
    base::Error err = reportar_();
    if (base::Is(err, client::ErrRevocado)) return err;
    if (err) log_.Printf("ciclo: %v", err);
  }
}

bool Agente::aplicarModo(bool continuo, std::int64_t segundos) {
  const std::lock_guard cfg(*cfgMu_);
  const bool antes = v_->Continuo || sinPedidos_;
  sinPedidos_ = false;  // an answered poll: the server does offer requests
  bool cambio = v_->Continuo != continuo;
  if (segundos > 0 && segundos != v_->IntervaloSegundos) {
    v_->IntervaloSegundos = segundos;
    cambio = true;
  }
  if (cambio) {
    v_->Continuo = continuo;
    // Kept in memory for this run whether or not it could be saved.
    if (guardar_) (void)guardar_();
    log_.Printf("modo: %s", continuo ? "continuo" : "a pedido");
  }
  return continuo && !antes;
}

base::Error Agente::escucharPedidos(std::stop_token token) {
  base::Duracion espera = 0s;
  std::optional<base::Duracion> ultimoAPedido;  // when the last on-demand report started
  while (dormir(token, espera)) {
    auto [resp, err] = ped_(token, v_->Token);
    if (token.stop_requested()) return {};
    if (base::Is(err, client::ErrRevocado)) return err;
    if (base::Is(err, client::ErrSinPedidos)) {
      const std::lock_guard cfg(*cfgMu_);
      if (!sinPedidos_) log_.Print("el servidor no atiende pedidos: reporta cada intervalo");
      sinPedidos_ = true;
      espera = kTrasSinPedidos;
      continue;
    }
    if (err) {
      log_.Printf("pedidos: %v", err);
      espera = kTrasFalloPedido;
      continue;
    }
    pedirSoporte(resp.SoporteRemoto);
    const bool recienContinuo = aplicarModo(resp.Continuo, resp.IntervaloSegundos);
    espera = 0s;
    if (!resp.Reportar && !recienContinuo) continue;
    if (ultimoAPedido) {
      const base::Duracion pasado = deps_.reloj->Monotono() - *ultimoAPedido;
      if (pasado < kEntreReportesAPedido && !dormir(token, kEntreReportesAPedido - pasado)) return {};
    }
    const base::Duracion inicio = deps_.reloj->Monotono();
    if (resp.Reportar) log_.Print("pedido de datos desde el panel");
    base::Error errReporte = reportar_();
    if (base::Is(errReporte, client::ErrRevocado)) return errReporte;
    if (errReporte) log_.Printf("reporte a pedido: %v", errReporte);
    ultimoAPedido = inicio;
  }
  return {};
}

void Agente::pedirSoporte(const std::optional<client::PedidoSoporte>& pedido) {
  if (!ctrl_ || !v_->SoporteAutorizado() || !pedido) return;
  remoto::Pedido p{std::nullopt, {pedido->Host, pedido->Key}};
  // Any number from the server: a huge one saturates, a huge negative one is long past.
  if (pedido->RestanteSegundos) {
    p.Hasta = base::Sumar(deps_.reloj->Monotono(), base::Segundos(*pedido->RestanteSegundos));
  }
  ctrl_->Pedir(v_->AgenteID, std::move(p));
}

base::Error Agente::informarSoporte(std::stop_token token) {
  const bool participa = ctrl_ && v_->SoporteAutorizado();
  std::optional<remoto::Estado> aceptado;  // the last state the server took
  for (;;) {
    remoto::Estado estado;
    std::shared_ptr<base::Senal> cambio;
    if (participa) {
      auto lectura = ctrl_->Estado();
      estado = std::move(lectura.estado);
      cambio = std::move(lectura.cambio);
    }
    if (!aceptado || estado != *aceptado) {
      base::Error err =
          cli_.InformarSoporte(v_->Token, participa, estado.Estado, estado.ID, estado.Detalle, estado.Version);
      if (base::Is(err, client::ErrRevocado)) return err;
      if (base::Is(err, client::ErrSinPedidos)) {
        // The server takes no state: nothing more to send until the agent starts again.
        (void)deps_.reloj->Esperar(token, base::kSinLimite, nullptr);
        return {};
      }
      if (err) {
        log_.Printf("soporte remoto: %v", err);
        if (!dormir(token, kTrasFalloEstado)) return {};
        continue;
      }
      aceptado = estado;
    }
    // A link without support has no change to wait for: only the stop.
    if (deps_.reloj->Esperar(token, base::kSinLimite, cambio.get()) == base::FinEspera::Detenida) return {};
  }
}

}  // namespace agent
