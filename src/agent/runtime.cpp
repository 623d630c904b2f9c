// The run of one link in the service: three tasks (the long poll for the web panel's requests,
// periodic reports, the remote-support state), and the reporting modes they share.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "agent/agente.h"
#include "base/formato.h"
#include "base/tareas.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPrimeraEsperaMin = 5;   // seconds before the first periodic report:
constexpr std::int64_t kPrimeraEsperaMax = 29;  // spread so that PCs started together do not report together
constexpr base::Duracion kTrasFalloPedido = 15s;
constexpr base::Duracion kTrasSinPedidos = 600s;
constexpr base::Duracion kEntreReportesAPedido = 30s;  // between the starts of two
// Between the starts of two polls. A server holds a poll until it has something to say; one
// that answers at once would otherwise be asked again at once, forever.
constexpr base::Duracion kEntrePedidos = 1s;
constexpr base::Duracion kTrasFalloEstado = 60s;

}  // namespace

base::Error Agente::Correr(std::stop_token token) {
  // The run's own stop: the caller's, or the end of its first task.
  base::GrupoTareas grupo(deps_.reloj, token);
  std::mutex mu;
  std::optional<base::Error> primero;
  auto terminar = [&](base::Error err) {
    {
      const std::lock_guard lock(mu);
      if (!primero && !grupo.Token().stop_requested()) primero = std::move(err);
    }
    grupo.PedirParada();
  };
  const auto contada = [this, &terminar](base::Error (Agente::*tarea)(std::stop_token), std::stop_token t) {
    ++tareas_;
    terminar((this->*tarea)(std::move(t)));
    --tareas_;
  };
  const std::string nombre = v_.Nombre();
  grupo.Iniciar(nombre + ": reportes", [&contada](std::stop_token t) { contada(&Agente::reportarPeriodico, t); });
  grupo.Iniciar(nombre + ": soporte remoto", [&contada](std::stop_token t) { contada(&Agente::informarSoporte, t); });
  contada(&Agente::escucharPedidos, grupo.Token());
  // Every task ends on the stop at once; whoever runs the link bounds the wait as a whole.
  (void)grupo.Detener(base::kSinLimite);
  if (!primero || !base::Is(*primero, client::ErrRevocado)) return {};
  terminado_ = true;
  return *primero;
}

bool Agente::dormir(const std::stop_token& token, base::Duracion duracion) const {
  return deps_.reloj->Dormir(token, duracion);
}

bool Agente::continuo() const {
  const bool continuo = cfg_->Leer([this](const config::Config& c) {
    const config::Vinculo* v = c.Buscar(v_);
    return v != nullptr && v->Continuo;
  });
  return continuo || sinPedidos_;
}

base::Duracion Agente::intervalo() const {
  return base::Segundos(cfg_->Leer([this](const config::Config& c) {
    const config::Vinculo* v = c.Buscar(v_);
    return v != nullptr ? v->Intervalo() : v_.Intervalo();
  }));
}

base::Error Agente::reportarPeriodico(std::stop_token token) {
  base::Duracion espera = base::Segundos(deps_.aleatorio->Entre(kPrimeraEsperaMin, kPrimeraEsperaMax));
  for (;;) {
    if (!dormir(token, espera)) return {};
    // Read now: a change made by the cycle below takes effect one wait later.
    espera = intervalo();
    if (!continuo()) continue;
    base::Error err = reportar_(token);
    if (base::Is(err, client::ErrRevocado)) return err;
    if (token.stop_requested()) return {};  // the report was cut short by the stop: it stays queued
    if (err) log_.Printf("ciclo: %v", err);
  }
}

bool Agente::aplicarModo(bool continuo, std::int64_t segundos) {
  const bool antes = this->continuo();
  sinPedidos_ = false;  // an answered poll: the server does offer requests
  // Kept in memory for this run whether or not it could be saved.
  const bool cambio = cfg_->Aplicar(
      [cuenta = v_, continuo, segundos](config::Config& c) {
        config::Vinculo* v = c.Buscar(cuenta);
        if (v == nullptr) return false;
        bool cambiado = v->Continuo != continuo;
        if (segundos > 0 && segundos != v->IntervaloSegundos) {
          v->IntervaloSegundos = segundos;
          cambiado = true;
        }
        if (cambiado) v->Continuo = continuo;
        return cambiado;
      },
      log_);
  if (cambio) log_.Printf("modo: %s", continuo ? "continuo" : "a pedido");
  return continuo && !antes;
}

base::Error Agente::escucharPedidos(std::stop_token token) {
  base::Duracion espera = 0s;
  std::optional<base::Duracion> ultimoAPedido;  // when the last on-demand report started
  while (dormir(token, espera)) {
    const base::Duracion inicioPedido = deps_.reloj->Monotono();
    auto [resp, err] = ped_(token, v_.Token);
    if (token.stop_requested()) return {};
    if (base::Is(err, client::ErrRevocado)) return err;
    if (base::Is(err, client::ErrSinPedidos)) {
      if (!sinPedidos_.exchange(true)) log_.Print("el servidor no atiende pedidos: reporta cada intervalo");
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
    espera = std::max<base::Duracion>(0s, kEntrePedidos - (deps_.reloj->Monotono() - inicioPedido));
    if (!resp.Reportar && !recienContinuo) continue;
    if (ultimoAPedido) {
      const base::Duracion pasado = deps_.reloj->Monotono() - *ultimoAPedido;
      if (pasado < kEntreReportesAPedido && !dormir(token, kEntreReportesAPedido - pasado)) return {};
    }
    const base::Duracion inicio = deps_.reloj->Monotono();
    if (resp.Reportar) log_.Print("pedido de datos desde el panel");
    base::Error errReporte = reportar_(token);
    if (base::Is(errReporte, client::ErrRevocado)) return errReporte;
    if (token.stop_requested()) return {};
    if (errReporte) log_.Printf("reporte a pedido: %v", errReporte);
    ultimoAPedido = inicio;
  }
  return {};
}

void Agente::pedirSoporte(const std::optional<client::PedidoSoporte>& pedido) {
  if (!ctrl_ || !v_.SoporteAutorizado() || !pedido) return;
  remoto::Pedido p{std::nullopt, {pedido->Host, pedido->Key}};
  // Any number from the server: a huge one saturates, a huge negative one is long past.
  if (pedido->RestanteSegundos) {
    p.Hasta = base::Sumar(deps_.reloj->Monotono(), base::Segundos(*pedido->RestanteSegundos));
  }
  ctrl_->Pedir(CuentaDe(v_), std::move(p));
}

base::Error Agente::informarSoporte(std::stop_token token) {
  const bool participa = ctrl_ && v_.SoporteAutorizado();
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
          cli_.InformarSoporte(v_.Token, {participa, estado.Estado, estado.ID, estado.Detalle, estado.Version}, token);
      if (base::Is(err, client::ErrRevocado)) return err;
      if (base::Is(err, client::ErrSinPedidos)) {
        // The server takes no state: nothing more to send until the agent starts again.
        (void)deps_.reloj->Esperar(token, base::kSinLimite, nullptr);
        return {};
      }
      if (token.stop_requested()) return {};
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
