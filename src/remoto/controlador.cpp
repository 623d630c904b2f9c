#include "remoto/controlador.h"

#include <chrono>
#include <utility>

#include "base/ajustes_compilacion.h"

namespace remoto {
namespace {

using namespace std::chrono_literals;

constexpr base::Duracion kPeriodo = 30s;           // between decision passes
constexpr base::Duracion kGraciaInicio = 120s;     // nothing is turned off before, unless all links answered
constexpr base::Duracion kEsperaTrasFallo = 300s;  // before the same request is tried again
constexpr base::Duracion kToleranciaPlazo = 60s;   // deadlines closer than this are the same

// a and b more than kToleranciaPlazo apart, for any two durations (no difference overflows).
bool lejos(base::Duracion a, base::Duracion b) {
  return a > b ? base::Sumar(a, -kToleranciaPlazo) > b : base::Sumar(b, -kToleranciaPlazo) > a;
}

}  // namespace

const base::Error& ErrOperacionDetenida = base::Centinela("operación de RustDesk detenida");

bool Distinto(const Pedido& antes, const Pedido& ahora) {
  if (antes.Hasta.has_value() != ahora.Hasta.has_value()) return true;
  if (antes.Servidor != ahora.Servidor) return true;
  return antes.Hasta && lejos(*antes.Hasta, *ahora.Hasta);
}

Controlador::Controlador(std::shared_ptr<Operaciones> ops, bool propio, int esperados, std::function<void()> alInstalar,
                         const base::Log& log, std::shared_ptr<const base::Reloj> reloj)
    : ops_(std::move(ops)),
      log_(log),
      alInstalar_(alInstalar ? std::move(alInstalar) : [] {}),
      reloj_(std::move(reloj)),
      inicio_(reloj_->Monotono()),
      esperados_(esperados),
      propio_(propio),
      cambio_(std::make_shared<base::Senal>(base::Senal::Modo::Queda)) {
  estado_ = {std::string(kInactivo), "", "", version()};
}

std::shared_ptr<Controlador> Controlador::NuevoCon(std::shared_ptr<Operaciones> ops, bool propio, int esperados,
                                                   std::function<void()> alInstalar, const base::Log& log,
                                                   std::shared_ptr<const base::Reloj> reloj) {
  return std::shared_ptr<Controlador>(
      new Controlador(std::move(ops), propio, esperados, std::move(alInstalar), log, std::move(reloj)));
}

void Controlador::Pedir(const Cuenta& cuenta, Pedido pedido) {
  {
    const std::lock_guard lock(mu_);
    if (olvidados_.contains(cuenta)) return;
    auto it = pedidos_.find(cuenta);
    if (it == pedidos_.end() || Distinto(it->second, pedido)) nuevo_ = true;
    pedidos_[cuenta] = std::move(pedido);
  }
  Despertar();
}

void Controlador::Olvidar(const Cuenta& cuenta) {
  {
    const std::lock_guard lock(mu_);
    pedidos_.erase(cuenta);
    olvidados_.insert(cuenta);
    if (esperados_ > 0) --esperados_;
  }
  Despertar();
}

void Controlador::Despertar() { despertar_.Levantar(); }

Controlador::Lectura Controlador::Estado() const {
  const std::lock_guard lock(mu_);
  return {estado_, cambio_};
}

void Controlador::Correr(std::stop_token token) {
  bool propio = false;
  {
    const std::lock_guard lock(mu_);
    propio = propio_;
  }
  if (propio && ops_->Instalado()) {
    if (base::Error err = ops_->AsegurarInicioManual()) log_.Printf("soporte remoto: %v", err);
  }
  // A ticker: a pass that overruns its period is followed by one pass at once, then the
  // beat goes on from there.
  base::Duracion tic = base::Sumar(reloj_->Monotono(), kPeriodo);
  for (;;) {
    evaluar(reloj_->Monotono());
    const base::Duracion ahora = reloj_->Monotono();
    const base::FinEspera fin = reloj_->Esperar(token, tic - ahora, &despertar_);
    if (fin == base::FinEspera::Detenida) return;
    if (fin == base::FinEspera::Plazo) {
      const base::Duracion despues = reloj_->Monotono();
      while (tic <= despues) tic = base::Sumar(tic, kPeriodo);
    }
  }
}

void Controlador::evaluar(base::Duracion ahora) {
  std::optional<Servidor> activo;
  bool pedidoTerminado = false;  // a link still asks, but its window is over or withdrawn
  bool listo = false;
  bool reintentar = false;
  bool propio = false;
  bool arrancamos = false;
  bool otroServidor = false;
  {
    const std::lock_guard lock(mu_);
    for (const auto& [cuenta, p] : pedidos_) {
      if (p.Hasta && *p.Hasta > ahora) {
        if (!activo) activo = p.Servidor;
      } else {
        pedidoTerminado = true;
      }
    }
    listo = static_cast<int>(pedidos_.size()) >= esperados_ || ahora - inicio_ > kGraciaInicio;
    reintentar = nuevo_ || !ultimoErr_ || ahora - *ultimoErr_ > kEsperaTrasFallo;
    propio = propio_;
    arrancamos = arrancamos_;
    otroServidor = servidor_ && activo && *servidor_ != *activo;
  }
  const bool corriendo = ops_->Instalado() && ops_->Encendido();

  if (activo) {
    const std::string palabra = Estado().estado.Estado;
    const bool reconfigurar = propio && otroServidor;
    if (corriendo && palabra == kActivo && !reconfigurar) return;
    if (palabra == kError && !reintentar) return;
    if (corriendo && !reconfigurar) {
      auto [id, err] = ops_->LeerID();
      if (!err) {
        fijar({std::string(kActivo), id, "", std::string(base::ajustes::kVersionRustDesk)});
        return;
      }
    }
    encender(*activo, corriendo);
    return;
  }

  if (corriendo) {
    // Never stopped: a RustDesk the agent neither installed nor started, or anything while
    // the links with consent have not all answered in the first two minutes.
    if (!listo || (!propio && !arrancamos)) return;
    // A window that ended, by its deadline or by the server withdrawing it, leaves a connected
    // technician working; only a link that no longer takes part (its consent or the link
    // itself gone) ends support at once.
    if (pedidoTerminado && ops_->SesionActiva()) {
      const std::lock_guard lock(mu_);
      if (!avisoSesion_) {
        avisoSesion_ = true;
        log_.Print("soporte remoto: venció el plazo pero hay una sesión abierta; se apaga al terminar");
      }
      return;
    }
    if (base::Error err = ops_->Apagar()) {
      log_.Printf("soporte remoto: no se pudo apagar: %v", err);
      return;
    }
    log_.Print("soporte remoto: apagado");
    {
      const std::lock_guard lock(mu_);
      arrancamos_ = false;
      avisoSesion_ = false;
    }
    fijar({std::string(kInactivo), "", "", std::string(base::ajustes::kVersionRustDesk)});
    return;
  }

  if (Estado().estado.Estado == kActivo) {
    fijar({std::string(kInactivo), "", "", std::string(base::ajustes::kVersionRustDesk)});
  }
}

void Controlador::encender(const Servidor& servidor, bool corriendo) {
  {
    const std::lock_guard lock(mu_);
    nuevo_ = false;
  }
  if (!ops_->Instalado()) {
    log_.Printf("soporte remoto: instalando RustDesk %s", base::ajustes::kVersionRustDesk);
    fijar({std::string(kInstalando), "", "", ""});
    if (base::Error err = ops_->Instalar()) return fallar("no se pudo instalar RustDesk", err);
    // The agent's from here on, also when preparing it below fails: the next pass prepares
    // it again instead of taking it for the customer's.
    {
      const std::lock_guard lock(mu_);
      propio_ = true;
    }
    alInstalar_();
    corriendo = false;
  }
  bool propio = false;
  {
    const std::lock_guard lock(mu_);
    propio = propio_;
  }
  if (propio) {
    if (corriendo) (void)ops_->Apagar();  // Preparar stops it anyway; this only makes it sooner
    if (base::Error err = ops_->Preparar()) return fallar("no se pudo preparar RustDesk", err);
    if (base::Error err = ops_->Configurar(servidor)) return fallar("no se pudo configurar RustDesk", err);
    const std::lock_guard lock(mu_);
    servidor_ = servidor;
  } else if (!corriendo) {
    // Started by us, so stopped by us at the end; one found running is never stopped.
    const std::lock_guard lock(mu_);
    arrancamos_ = true;
  }
  auto [id, err] = ops_->Encender();
  if (err) return fallar("no se pudo encender RustDesk", err);
  log_.Printf("soporte remoto: encendido (ID %s)", id);
  fijar({std::string(kActivo), id, "", std::string(base::ajustes::kVersionRustDesk)});
}

void Controlador::fallar(std::string_view pasos, const base::Error& err) {
  // The stop is no failure: the pass ends, and nothing is told or published.
  if (base::Is(err, ErrOperacionDetenida)) return;
  log_.Printf("soporte remoto: %s: %v", pasos, err);
  {
    const std::lock_guard lock(mu_);
    ultimoErr_ = reloj_->Monotono();
  }
  fijar({std::string(kError), "", std::string(pasos) + ": " + err.Mensaje(), version()});
}

void Controlador::fijar(const remoto::Estado& nuevo) {
  const std::lock_guard lock(mu_);
  if (nuevo == estado_) return;
  estado_ = nuevo;
  cambio_->Levantar();
  cambio_ = std::make_shared<base::Senal>(base::Senal::Modo::Queda);
}

std::string Controlador::version() const {
  return ops_->Instalado() ? std::string(base::ajustes::kVersionRustDesk) : std::string();
}

}  // namespace remoto
