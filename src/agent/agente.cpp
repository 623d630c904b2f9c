#include "agent/agente.h"

#include <condition_variable>
#include <utility>

#include "base/formato.h"
#include "base/json.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "collector/recolectar.h"

namespace agent {
namespace {

// At most one collection at a time in the whole process, whatever the number of links. A
// link waits for its turn only until it is stopped: the links of a stopping service must not
// collect one after another.
class TurnoRecoleccion {
 public:
  // Never destroyed: a link's task may still be collecting while the process ends.
  static TurnoRecoleccion& DelProceso() {
    static auto* turno = new TurnoRecoleccion;
    return *turno;
  }
  // Whether the turn was had (false: stopped while waiting).
  bool Tomar(const std::stop_token& parar) {
    std::unique_lock lock(mu_);
    if (!libre_.wait(lock, parar, [this] { return !ocupado_; })) return false;
    ocupado_ = true;
    return true;
  }
  void Soltar() {
    {
      const std::lock_guard lock(mu_);
      ocupado_ = false;
    }
    libre_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any libre_;
  bool ocupado_ = false;
};

// The collection turn, had for one scope.
class ConTurno {
 public:
  explicit ConTurno(const std::stop_token& parar) : tenido_(TurnoRecoleccion::DelProceso().Tomar(parar)) {}
  ~ConTurno() {
    if (tenido_) TurnoRecoleccion::DelProceso().Soltar();
  }
  ConTurno(const ConTurno&) = delete;
  ConTurno& operator=(const ConTurno&) = delete;
  bool Tenido() const { return tenido_; }

 private:
  bool tenido_;
};

// Bits for a process that was given no random source.
class AleatorioDeReserva final : public plataforma::Aleatorio {
 public:
  std::uint64_t Bits() override { return plataforma::BitsDeReserva(); }
};

}  // namespace

Agente::Agente(const Dependencias& deps, config::Vinculo v, std::shared_ptr<config::ConfigCompartida> cfg,
               std::shared_ptr<remoto::Controlador> ctrl, std::string version, const base::Log& log)
    : deps_(deps),
      v_(std::move(v)),
      cli_(client::Client::New(deps.http, v_.Servidor, version)),
      version_(std::move(version)),
      log_(log.ConPrefijo("[" + v_.Nombre() + "] ")),
      cfg_(std::move(cfg)),
      ctrl_(std::move(ctrl)) {
  if (!deps_.reloj) deps_.reloj = std::make_shared<base::RelojSistema>();
  if (!deps_.aleatorio) deps_.aleatorio = std::make_shared<AleatorioDeReserva>();
  ped_ = [this](std::stop_token token, std::string_view t) { return cli_.EsperarPedido(std::move(token), t); };
  reportar_ = [this](std::stop_token parar) { return Ciclo(std::move(parar)); };
}

std::shared_ptr<Agente> Agente::Nuevo(const Dependencias& deps, config::Vinculo v,
                                      std::shared_ptr<config::ConfigCompartida> cfg,
                                      std::shared_ptr<remoto::Controlador> ctrl, std::string version,
                                      const base::Log& log) {
  return std::shared_ptr<Agente>(
      new Agente(deps, std::move(v), std::move(cfg), std::move(ctrl), std::move(version), log));
}

void Agente::Sustituir(Pedidos pedidos, std::function<base::Error(std::stop_token)> reportar) {
  if (pedidos) ped_ = std::move(pedidos);
  if (reportar) reportar_ = std::move(reportar);
}

void Agente::Terminar() {
  terminado_ = true;
  const std::lock_guard ciclo(mu_);  // the running cycle, if any, ends first
}

base::Error Agente::Ciclo(std::stop_token parar) {
  const std::lock_guard ciclo(mu_);
  // A link revoked while this cycle waited for its turn: its queue is about to be deleted,
  // and must not be made again.
  if (terminado_) return client::ErrRevocado;
  if (!deps_.recolectar) return base::NewError("ciclo: no hay con qué recolectar el reporte");
  collector::Reporte reporte;
  {
    const ConTurno turno(parar);
    if (!turno.Tenido()) return collector::ErrRecoleccionDetenida;
    reporte = deps_.recolectar(version_, parar);
  }
  // A report cut short by the stop is not worth queuing: the next start collects a whole one.
  if (parar.stop_requested()) return collector::ErrRecoleccionDetenida;
  auto [json, err] = base::CodificarJSON(collector::AJson(reporte), base::EstiloJSON::Compacto);
  if (err) return err;
  if (terminado_) return client::ErrRevocado;
  if (base::Error e = Encolar(deps_.almacen, v_, json, reporte.TomadoEn)) return base::Errorf("encolar: %w", e);
  return VaciarCola(std::move(parar));
}

base::Error Agente::VaciarCola(std::stop_token parar) {
  auto [archivos, err] = ListarCola(deps_.almacen, v_);
  if (err) return err;
  plataforma::Archivos& disco = deps_.almacen.Archivos();
  const std::size_t total = archivos.size();
  // A file that cannot be deleted stays in the queue and is tried again next cycle.
  for (const auto& archivo : archivos) {
    auto [reporte, errLeer] = disco.Leer(archivo);
    if (errLeer) {
      (void)disco.Borrar(archivo);
      continue;
    }
    auto [resp, errEnvio] = cli_.EnviarReporte(v_.Token, reporte, parar);
    if (base::Is(errEnvio, client::ErrRechazado)) {
      log_.Printf("descartado %s: %v", base::Utf8DeRuta(archivo.filename()), errEnvio);
      (void)disco.Borrar(archivo);
      continue;
    }
    if (base::Is(errEnvio, client::ErrRevocado)) terminado_ = true;
    if (errEnvio) return base::Errorf("enviar (%d en cola): %w", total, errEnvio);
    (void)disco.Borrar(archivo);
    // What the server set holds for this run whether or not it could be saved.
    cfg_->Aplicar(
        [cuenta = v_, respuesta = resp](config::Config& c) {
          config::Vinculo* v = c.Buscar(cuenta);
          if (v == nullptr) return false;
          bool cambio = false;
          if (respuesta.IntervaloSegundos >= 1 && respuesta.IntervaloSegundos != v->IntervaloSegundos) {
            v->IntervaloSegundos = respuesta.IntervaloSegundos;
            cambio = true;
          }
          if (respuesta.Continuo.has_value() && *respuesta.Continuo != v->Continuo) {
            v->Continuo = *respuesta.Continuo;
            cambio = true;
          }
          return cambio;
        },
        log_);
  }
  return {};
}

remoto::Cuenta CuentaDe(const config::Vinculo& v) {
  return {base::Plegar(base::SinBarrasFinales(v.Servidor)), v.AgenteID};
}

base::Error EnviarATodos(const Dependencias& deps, const config::Config& cfg, std::string_view version,
                         const base::Log& log) {
  auto compartida = std::make_shared<config::ConfigCompartida>(deps.almacen, cfg);
  std::vector<base::Error> errores;
  for (const config::Vinculo& v : cfg.Vinculos) {
    const auto agente = Agente::Nuevo(deps, v, compartida, nullptr, std::string(version), log);
    if (base::Error e = agente->Ciclo()) errores.push_back(base::Errorf("%s: %w", v.Nombre(), e));
  }
  return base::Join(errores);
}

}  // namespace agent
