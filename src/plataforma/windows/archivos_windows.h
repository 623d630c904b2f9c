#pragma once

#include "plataforma/archivos.h"

namespace plataforma::windows {

// Links are reparse points (junctions, symbolic links), told apart by their attributes and
// checked again on the handle an operation works through. Protected directories get their
// owner and protected DACL from SDDL text; the save replaces a file in one step after the new
// contents reached the disk.
class ArchivosWindows final : public Archivos {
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
  base::Resultado<std::unique_ptr<ArchivoRetenido>> Retener(const std::filesystem::path& archivo) override;
  base::Resultado<std::unique_ptr<ArchivoNuevo>> Anexar(const std::filesystem::path& archivo) override;
  base::Resultado<std::uint64_t> Tamano(const std::filesystem::path& archivo) override;
  base::Resultado<std::filesystem::path> RutaFinal(const std::filesystem::path& ruta) override;
};

}  // namespace plataforma::windows
