// The file operations of the agent's data directory. None of them follows a link (a junction,
// a symbolic link or any other reparse point) in the last component of its path: a link is
// refused where a file or directory is expected, and deleting one deletes the link itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plataforma {

// The path names nothing. Operations wrap it, so Is() finds it behind their message.
extern const base::Error& ErrNoExiste;
// A link stands where a file or directory was expected.
extern const base::Error& ErrEnlace;

// What a path names, the link itself when it is one.
enum class TipoEntrada { NoExiste, Archivo, Directorio, Enlace };

struct Entrada {
  std::string nombre;  // UTF-8, without the directory
  TipoEntrada tipo = TipoEntrada::Archivo;
};

// A file being written from its start, piece by piece. Cerrar flushes it to the disk; one
// dropped before Cerrar keeps what was written.
class ArchivoNuevo {
 public:
  virtual ~ArchivoNuevo() = default;
  virtual base::Error Escribir(std::string_view datos) = 0;
  virtual base::Error Cerrar() = 0;
};

// A file held open for reading. While it is held nobody may write, rename or delete it where
// the system can refuse that (Windows); elsewhere it is only open.
class ArchivoRetenido {
 public:
  virtual ~ArchivoRetenido() = default;
  // Up to max bytes from where the last read ended; empty at the end.
  virtual base::Resultado<std::string> Leer(std::size_t max) = 0;
  // Where the held file really is, every link on the way resolved: what a program given its
  // path would open. A holder that cannot tell fails.
  virtual base::Resultado<std::filesystem::path> RutaFinal();
};

class Archivos {
 public:
  virtual ~Archivos() = default;

  virtual base::Resultado<TipoEntrada> Tipo(const std::filesystem::path& ruta) = 0;

  // Makes dir reachable only as the SDDL text says (its owner and a protected access list on
  // Windows; its owner alone, 0700, elsewhere). A missing dir is created so from the start (its
  // parent must exist). An existing one that belongs to someone other than the system and the
  // administrators is never adopted: it is moved aside, with all it holds, to a name of its
  // own, and a new one is made. One of the administrators' whose rules let others in is given
  // those rules, and so is everything below it, whose links are deleted.
  virtual base::Error ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) = 0;

  // Creates dir (its parent must exist) under its parent's rules; an existing directory is fine.
  virtual base::Error CrearDirectorio(const std::filesystem::path& dir) = 0;

  // Writes datos to destino + ".tmp", created afresh (a leftover of that name is deleted
  // first, never reused), flushes it to disk and replaces destino with it in one step.
  virtual base::Error EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) = 0;

  // The whole contents of a file.
  virtual base::Resultado<std::string> Leer(const std::filesystem::path& archivo) = 0;

  // The entries of a directory in no particular order, without "." and "..". A listing that
  // fails midway is an error, never a shorter list.
  virtual base::Resultado<std::vector<Entrada>> Listar(const std::filesystem::path& dir) = 0;

  // Deletes one file, one empty directory or one link.
  virtual base::Error Borrar(const std::filesystem::path& ruta) = 0;

  // Moves a file to another name, replacing a file there.
  virtual base::Error Renombrar(const std::filesystem::path& desde, const std::filesystem::path& hacia) = 0;

  // A new file under its directory's rules, for writing: what stood there (a file, a second
  // name of someone's file, a link) is deleted first, never written through.
  virtual base::Resultado<std::unique_ptr<ArchivoNuevo>> Crear(const std::filesystem::path& archivo) = 0;
  // Opens a file (never a link) to read it, holding it as ArchivoRetenido says.
  virtual base::Resultado<std::unique_ptr<ArchivoRetenido>> Retener(const std::filesystem::path& archivo) = 0;
  // Opens a file (never a link) to add to its end, creating it when missing (under its
  // directory's rules). Each Escribir reaches the end whole, whoever else appends; others may
  // read the file meanwhile.
  virtual base::Resultado<std::unique_ptr<ArchivoNuevo>> Anexar(const std::filesystem::path& archivo) = 0;
  // The size in bytes of a file (never a link's).
  virtual base::Resultado<std::uint64_t> Tamano(const std::filesystem::path& archivo) = 0;
  // Where an existing file or directory really is, every link on the way resolved, in the form
  // ArchivoRetenido::RutaFinal gives.
  virtual base::Resultado<std::filesystem::path> RutaFinal(const std::filesystem::path& ruta) = 0;
};

// Creates dir and whatever is missing above it, each under its parent's rules.
base::Error CrearCamino(Archivos& archivos, const std::filesystem::path& dir);

// Deletes dir and everything below it. A link inside is deleted itself, never what it points
// to; dir itself being a link is refused. A missing dir is no error. Whatever cannot be deleted
// is reported, and the rest is deleted still.
base::Error BorrarArbol(Archivos& archivos, const std::filesystem::path& dir);

}  // namespace plataforma
