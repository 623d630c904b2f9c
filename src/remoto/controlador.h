// Remote support: the one controller of the process that decides when RustDesk runs. Each
// link hands in its latest request (Pedir); a decision pass at start, every 30 s and at once
// after each request turns support on while any request is unexpired and off when none is
// and no technician is connected. RustDesk is touched only through Operaciones, so that the
// controller runs against a stand-in in tests. It never talks to a server nor reads the
// configuration; the published state reaches the servers through the links' reporters.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/log.h"
#include "base/reloj.h"

namespace remoto {

// The RustDesk server a request names: the rendezvous host (also the relay) and its key.
struct Servidor {
  std::string Host;
  std::string Key;
  bool operator==(const Servidor&) const = default;
};

// Whose request it is: a link, known by its server and the identifier that server gave it.
// Two shops may give the same identifier; their requests are still two.
struct Cuenta {
  std::string Servidor;  // the server's address, in one spelling for all its links
  std::string AgenteID;
  auto operator<=>(const Cuenta&) const = default;
};

// The latest request of one link.
struct Pedido {
  // End of the support window on the clock's monotonic scale; none when the link's last
  // answer carried no remaining time.
  std::optional<base::Duracion> Hasta;
  remoto::Servidor Servidor;
};

// The published state, as the servers receive it.
struct Estado {
  std::string Estado;   // kInactivo, kInstalando, kActivo or kError
  std::string ID;       // while active
  std::string Detalle;  // after a failure: what failed and why
  std::string Version;  // while RustDesk is installed
  bool operator==(const remoto::Estado&) const = default;
};

inline constexpr std::string_view kInactivo = "INACTIVO";
inline constexpr std::string_view kInstalando = "INSTALANDO";
inline constexpr std::string_view kActivo = "ACTIVO";
inline constexpr std::string_view kError = "ERROR";

// An operation ended by the stop of the process (RustDesk's, by the stop of its platform):
// what was under way when it came, if anything, is wrapped. Never a success.
extern const base::Error& ErrOperacionDetenida;

// What the controller needs of RustDesk.
class Operaciones {
 public:
  virtual ~Operaciones() = default;
  virtual base::Error Apagar() = 0;                       // service and processes stopped
  virtual base::Error AsegurarInicioManual() = 0;         // the service starts only on demand
  virtual base::Error Configurar(const Servidor& s) = 0;  // that server, click-to-accept
  virtual base::Resultado<std::string> Encender() = 0;    // service started; its ID
  virtual bool Encendido() = 0;                           // the service runs
  virtual bool Instalado() = 0;                           // the executable is there
  virtual base::Error Instalar() = 0;                     // downloaded, verified, installed; not prepared
  virtual base::Resultado<std::string> LeerID() = 0;      // the running RustDesk's ID
  virtual base::Error Preparar() = 0;                     // service on demand, no tray at logon, stopped
  virtual bool SesionActiva() = 0;                        // a technician is connected now
};

// Two requests differ materially when exactly one has a deadline, the server or key differ,
// or their deadlines lie more than 60 s apart.
bool Distinto(const Pedido& antes, const Pedido& ahora);

class Controlador {
 public:
  // The state and the signal raised at its next change, read together.
  struct Lectura {
    remoto::Estado estado;
    std::shared_ptr<base::Senal> cambio;
  };

  // propio: the agent installed the RustDesk of this PC. esperados: the links with consent,
  // whose first answers are awaited (for at most 120 s) before anything is turned off.
  // alInstalar: called, without the controller's lock, after each installation it makes.
  static std::shared_ptr<Controlador> NuevoCon(std::shared_ptr<Operaciones> ops, bool propio, int esperados,
                                               std::function<void()> alInstalar, const base::Log& log,
                                               std::shared_ptr<const base::Reloj> reloj);

  // The link's latest request; the loop looks at it at once. Never waits for the loop. A
  // forgotten link's request, late from its listener, is dropped.
  void Pedir(const Cuenta& cuenta, Pedido pedido);
  // A link that no longer takes part, for the rest of the run: its request goes, later ones
  // are dropped, and one fewer answer is awaited.
  void Olvidar(const Cuenta& cuenta);
  // Asks for one more decision pass; wake-ups not yet taken collapse into one.
  void Despertar();
  Lectura Estado() const;
  // The loop, until the stop; RustDesk is left as it is.
  void Correr(std::stop_token token);

 private:
  Controlador(std::shared_ptr<Operaciones> ops, bool propio, int esperados, std::function<void()> alInstalar,
              const base::Log& log, std::shared_ptr<const base::Reloj> reloj);

  void evaluar(base::Duracion ahora);
  void encender(const Servidor& servidor, bool corriendo);
  void fallar(std::string_view pasos, const base::Error& err);
  void fijar(const remoto::Estado& nuevo);
  std::string version() const;

  std::shared_ptr<Operaciones> ops_;
  base::Log log_;
  std::function<void()> alInstalar_;
  std::shared_ptr<const base::Reloj> reloj_;
  const base::Duracion inicio_;
  base::Senal despertar_{base::Senal::Modo::SeConsume};

  mutable std::mutex mu_;  // guards every field below, never held during an operation
  int esperados_;
  bool propio_;
  bool arrancamos_ = false;           // the controller started a RustDesk the agent did not install
  std::map<Cuenta, Pedido> pedidos_;  // by link: a fixed order
  std::set<Cuenta> olvidados_;        // links that no longer take part
  remoto::Estado estado_;
  std::shared_ptr<base::Senal> cambio_;
  std::optional<base::Duracion> ultimoErr_;  // when turning on last failed
  bool nuevo_ = false;                       // a new or changed request since turning on last began
  std::optional<Servidor> servidor_;         // what Configurar last applied
  bool avisoSesion_ = false;                 // the notice about an open session is in the log
};

}  // namespace remoto
