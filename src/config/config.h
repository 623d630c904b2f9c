// The configuration store: the links with technical-service accounts and one machine-wide
// flag, in config.json inside the agent's data directory, and the directories the agent
// keeps its files in. No cache: every process loads its own copy. Every change is made to the
// file as it is on the disk at that moment, under a lock that all the agent's processes share
// (Almacen::Cambiar), so that none writes a stale copy over another's change.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/instante.h"
#include "plataforma/archivos.h"
#include "plataforma/cerrojos.h"
#include "plataforma/entorno.h"

namespace config {

// One link with a technical-service account.
struct Vinculo {
  std::string Servidor;  // API base URL as chosen at enrollment
  std::string AgenteID;
  std::string Token;
  std::string Empresa;
  base::Instante VinculadoEn;  // UTC
  std::int64_t IntervaloSegundos = 0;
  bool Continuo = false;
  std::optional<bool> SoporteRemoto;  // unset: never asked
  // The name of the link's queue directory when it is not NombreDirCola(AgenteID): that name
  // followed by "+" and a number, given to a link whose own name another link's directory
  // already has, letter case aside (Windows does not tell "AB12" from "ab12", and two servers
  // may both issue "42"). Written only when set.
  std::string CarpetaCola;

  // Empresa, or "servicio técnico <AgenteID>" without one.
  std::string Nombre() const;
  // The reporting interval in seconds: 900 when never set, at least 60.
  std::int64_t Intervalo() const;
  bool SoporteAutorizado() const { return SoporteRemoto.value_or(false); }
  // The queue directory's name: CarpetaCola, or NombreDirCola(AgenteID).
  std::string NombreCola() const;
};

// The same account: the same agent identifier on the same server (letter case and trailing
// "/" aside). A link is known by its account in every copy of the configuration.
bool MismaCuenta(const Vinculo& a, const Vinculo& b);

struct Config {
  std::vector<Vinculo> Vinculos;
  bool RustDeskPropio = false;

  // Adds the link, or puts it in the place of the link of the same account, whose queue
  // directory it keeps.
  void Agregar(Vinculo nuevo);
  // Removes the account's link; the others keep their order.
  void Quitar(const Vinculo& cuenta);
  // The account's link, or none.
  Vinculo* Buscar(const Vinculo& cuenta);
  const Vinculo* Buscar(const Vinculo& cuenta) const;
  int ConSoporte() const;
  // A link of another account whose queue directory is v's (never the case after Decodificar
  // or Agregar).
  const Vinculo* OtroEnCarpeta(const Vinculo& v) const;
  // Gives every link a queue directory of its own: each keeps the one it has (its CarpetaCola,
  // or else its identifier's), earlier links first; a link whose directory an earlier link
  // already has gets the first free CarpetaCola. The same list always gets the same names.
  void AsignarCarpetas();

  // A list that never existed (a new configuration, or an old file with no usable link) is
  // written as null; one that lost its links is written as [].
  bool listaNula = true;
};

// The PC has no link yet: Cargar returns it together with a usable empty configuration.
extern const base::Error& ErrNoVinculado;

// Turns file contents into a configuration, in either the current or the old single-link form.
base::Resultado<Config> Decodificar(std::string_view contenido);
// The file form: indented JSON, fields in their fixed order, no line feed at the end.
base::Resultado<std::string> Codificar(const Config& cfg);

// The directory name of a link's queue. An identifier that is a plain name is used as it is;
// any other ("", ".", "..", separators, drive letters, device names) is written as "~" and
// the hexadecimal of its bytes, a name no plain identifier can have. Different identifiers
// always get different names.
std::string NombreDirCola(std::string_view agenteID);

// A change of the configuration: applied to a copy, it tells whether it changed anything. It
// only sets values (it may be applied to several copies: the process's and the file's).
using Cambio = std::function<bool(Config&)>;

// The lock that every change of config.json is made under, in every process of the agent.
inline constexpr std::string_view kCerrojoConfig = "CorvialtexAgentConfig";
// How long a change waits for another process's; past it, nothing is changed.
inline constexpr std::chrono::seconds kEsperaCerrojo{30};

// Where the configuration and the queues live, and the operations on them. The data directory
// and its parent are the agent's alone: no path of the store is used through a link.
class Almacen {
 public:
  Almacen(plataforma::Entorno& entorno, plataforma::Archivos& archivos, plataforma::Cerrojos& cerrojos)
      : entorno_(entorno), archivos_(archivos), cerrojos_(cerrojos) {}

  // %ProgramData%\Corvialtex\Agent (C:\ProgramData when the variable is empty).
  std::filesystem::path Dir() const;
  std::filesystem::path DirColaRaiz() const;
  // Always a directory directly inside DirColaRaiz, whatever the identifier.
  std::filesystem::path DirCola(const Vinculo& v) const;

  base::Resultado<Config> Cargar() const;
  // Under the lock of every process: reads config.json as it is now (no file, or no link,
  // is the empty configuration), applies cambio and, when it changed something, takes over
  // the data directory and its parent (see kSddlDatos) and writes config.json whole. Nothing
  // is written when the lock is not had within kEsperaCerrojo, or the file cannot be read.
  base::Error Cambiar(const Cambio& cambio) const;
  // Under the same lock, writes cfg as the whole file: for a configuration made whole by its
  // writer (tests, tools). The agent's processes change the file with Cambiar.
  base::Error Guardar(const Config& cfg) const;
  // Under the same lock, takes over the data directory and its parent, then deletes the data
  // directory; a link inside is deleted itself, never followed.
  base::Error Borrar() const;

  // Makes the data directory and its parent the system's and the administrators' alone (see
  // kSddlDatos), creating what is missing: every command and the service call it before they
  // write anything there. A directory that someone else made is never adopted with what it
  // holds (ProtegerDirectorio moves it aside).
  base::Error ProtegerCarpetas() const;

  // No link on the way from the data directory's parent down to ruta (ruta included); the
  // walk ends at the first part that does not exist.
  base::Error SinEnlaces(const std::filesystem::path& ruta) const;
  // Every directory from the data directory's parent down to dir exists and is no link; the
  // data directory and its parent, when missing, are created protected.
  base::Error CrearCamino(const std::filesystem::path& dir) const;

  std::filesystem::path Ruta() const;
  plataforma::Archivos& Archivos() const { return archivos_; }

 private:
  base::Error asegurarDir() const;
  base::Error crearCamino(const std::filesystem::path& dir, bool tomar) const;
  base::Error escribir(const Config& cfg) const;
  base::Error borrar() const;
  // Runs paso holding the lock of every process.
  base::Error conCerrojo(const std::function<base::Error()>& paso) const;

  plataforma::Entorno& entorno_;
  plataforma::Archivos& archivos_;
  plataforma::Cerrojos& cerrojos_;
};

// The access rules of the data directory and its parent: owned by the Administrators, reached
// only by Local System and the Administrators, nothing inherited from ProgramData.
inline constexpr std::string_view kSddlDatos = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace config
