#include "app/servicio.h"

#include "agent/supervisor.h"
#include "app/instalacion.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/ruta.h"

namespace app {
namespace {

static_assert(std::string_view(kFuenteEventos) == kNombreServicio);

agent::Supervision supervisionDe(Plataforma& p, const config::Almacen& almacen,
                                 std::shared_ptr<base::GrupoTareas> tareas,
                                 std::shared_ptr<EventosAgente> eventos = nullptr) {
  // RustDesk's operations end with the tasks that run them.
  std::shared_ptr<remoto::RustDesk> rustdesk = RustDeskDe(p, tareas->Token());
  agent::Supervision s{DependenciasDe(p, almacen), std::move(rustdesk), std::move(tareas)};
  if (eventos) s.alRevocar = [eventos](const config::Vinculo& v) { eventos->Revocado(v); };
  return s;
}

void registrarVinculos(const base::Log& log, const config::Config& cfg) {
  log.Printf("agente %s iniciado: %d vínculo(s)", base::ajustes::kVersionAgente, cfg.Vinculos.size());
  for (const config::Vinculo& v : cfg.Vinculos) log.Printf("  %s (%s)", v.Nombre(), Modo(v));
}

}  // namespace

plataforma::DefinicionServicio NuevoServicio(const std::filesystem::path& rutaInstalada) {
  plataforma::DefinicionServicio def;
  def.nombre = kNombreServicio;
  def.nombreVisible = kNombreVisibleServicio;
  def.descripcion =
      "Reporta el estado técnico del equipo (discos, batería, memoria, antivirus) a su servicio técnico. No lee "
      "archivos personales.";
  def.ejecutable = base::Utf8DeRuta(rutaInstalada);
  def.argumentos = {"service"};
  def.inicioAutomatico = true;
  def.inicioRetrasado = true;
  def.reiniciarAlFallar = true;
  def.esperaReinicio = std::chrono::minutes(1);
  return def;
}

std::string Modo(const config::Vinculo& v) {
  if (!v.Continuo) return "a pedido";
  return base::Sprintf("continuo, cada %d min", v.Intervalo() / 60);
}

base::Error ProgramaAgente::Iniciar() {
  cancelar_ = std::stop_source();
  tareas_ = std::make_shared<base::GrupoTareas>(p_.reloj, cancelar_.get_token());
  tarea_ = std::thread([this, token = cancelar_.get_token()] { correr(token); });
  return {};
}

base::Error ProgramaAgente::Detener() {
  cancelar_.request_stop();
  if (!tarea_.joinable()) return {};
  tarea_.join();
  // Every way the run ends, once: a run that never started its links stops too.
  if (eventos_) eventos_->Detenido();
  return {};
}

void ProgramaAgente::correr(std::stop_token token) {
  // The data folders were made the administrators' by the command that installed the service;
  // whatever the service writes is created there under their rules.
  const base::Log log = AbrirLog(p_.archivos, almacen_.Dir(), p_.reloj);
  eventos_ = std::make_shared<EventosAgente>(p_.eventos, log);
  auto [cargada, err] = almacen_.Cargar();
  if (!err) {
    registrarVinculos(log, cargada);
    eventos_->Iniciado(base::ajustes::kVersionAgente, cargada.Vinculos.size());
  }
  auto cfg = std::make_shared<config::ConfigCompartida>(almacen_, std::move(cargada));
  const agent::Supervision sup = supervisionDe(p_, almacen_, tareas_, eventos_);
  if (err) {
    log.Printf("no arranca: %v", err);
    eventos_->Fallo(base::Errorf("el agente no arranca: %w", err));
    // With no link left, an agent-installed RustDesk still goes: the supervisor, with nothing
    // to run, only does that.
    if (base::Is(err, config::ErrNoVinculado)) {
      (void)agent::CorrerTodos(token, sup, cfg, base::ajustes::kVersionAgente, log);
      esperarParada(token, log);
    }
    return;
  }
  (void)agent::CorrerTodos(token, sup, cfg, base::ajustes::kVersionAgente, log);
  if (token.stop_requested()) {
    log.Print("agente detenido");
    return;
  }
  log.Print("sin vínculos activos: el agente queda en espera");
  esperarParada(token, log);
}

void ProgramaAgente::esperarParada(const std::stop_token& token, const base::Log& log) {
  // Remote support's tasks go on meanwhile (an agent-installed RustDesk is still removed).
  (void)p_.reloj->Esperar(token, base::kSinLimite, nullptr);
  agent::DetenerTareas(*tareas_, log);
}

base::Error CorrerServicio(Plataforma& p) {
  // Never deleted: a task still running past the stop's deadline is let go, and uses it until
  // the process ends.
  auto* programa = new ProgramaAgente(p);
  return p.servicios.Correr(ServicioInstalado(p.entorno), *programa);
}

base::Error CorrerEnPrimerPlano(Plataforma& p) {
  // Never deleted: the process ends right after the run, without running destructors.
  auto* almacen = new config::Almacen(AlmacenDe(p));
  auto [cargada, err] = almacen->Cargar();
  if (err) return err;
  const base::Log log = LogEnConsola(p);
  log.Printf("corriendo en primer plano con %d vínculo(s) (Ctrl+C para salir)", cargada.Vinculos.size());
  return agent::CorrerTodos({}, supervisionDe(p, *almacen, std::make_shared<base::GrupoTareas>(p.reloj)),
                            std::make_shared<config::ConfigCompartida>(*almacen, std::move(cargada)),
                            base::ajustes::kVersionAgente, log);
}

base::Error ControlarServicio(Plataforma& p, std::string_view comando) {
  if (base::Error e = ExigirAdmin(p.consola)) return e;
  const plataforma::DefinicionServicio def = ServicioInstalado(p.entorno);
  base::Error err;
  if (comando == "start") {
    err = p.servicios.Iniciar(def);
  } else {
    err = p.servicios.Detener(def, kEsperaParada);
    if (!err && comando == "restart") err = p.servicios.Iniciar(def);
  }
  // English, as the service control commands of installers and scripts have always read it.
  if (err) return base::Errorf("Failed to %s %s: %w", comando, def.nombreVisible, err);
  return {};
}

}  // namespace app
