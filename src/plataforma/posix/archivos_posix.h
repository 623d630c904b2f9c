#pragma once

#include "plataforma/archivos.h"
#include "plataforma/entorno.h"

namespace plataforma::posix {

// Links are symbolic links: never followed (O_NOFOLLOW, lstat). A protected directory is its
// owner's alone (0700) and must be this user's, or root takes it over; the SDDL text is
// Windows' and is not read here. Files are created owner read-write (0600).
class ArchivosPosix final : public Archivos {
 public:
  base::Resultado<TipoEntrada> Tipo(const std::filesystem::path& ruta) override;
  base::Error ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) override;
  base::Error CrearDirectorio(const std::filesystem::path& dir) override;
  base::Error EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) override;
  base::Resultado<std::string> Leer(const std::filesystem::path& archivo) override;
  base::Resultado<std::vector<Entrada>> Listar(const std::filesystem::path& dir) override;
  base::Error Borrar(const std::filesystem::path& ruta) override;
  base::Error Renombrar(const std::filesystem::path& desde, const std::filesystem::path& hacia) override;
  base::Resultado<std::unique_ptr<ArchivoNuevo>> Crear(const std::filesystem::path& archivo) override;
  // Only opens it: POSIX cannot keep others from changing the file.
  base::Resultado<std::unique_ptr<ArchivoRetenido>> Retener(const std::filesystem::path& archivo) override;
  base::Resultado<std::unique_ptr<ArchivoNuevo>> Anexar(const std::filesystem::path& archivo) override;
  base::Resultado<std::uint64_t> Tamano(const std::filesystem::path& archivo) override;
  base::Resultado<std::filesystem::path> RutaFinal(const std::filesystem::path& ruta) override;
};

// The process environment.
class EntornoPosix final : public Entorno {
 public:
  std::string Variable(std::string_view nombre) override;
  base::Resultado<std::filesystem::path> RutaEjecutable() override;
  // Through /proc/self/exe, which is the running image itself whatever its path names now.
  base::Resultado<std::unique_ptr<ArchivoRetenido>> EjecutableRetenido() override;
  // There is none: the system's tools are Windows programs.
  base::Resultado<std::filesystem::path> DirSistema() override;
};

}  // namespace plataforma::posix
