#include "plataforma/archivos.h"

#include <utility>

#include "base/formato.h"
#include "base/ruta.h"

namespace plataforma {

const base::Error& ErrNoExiste = base::Centinela("no existe");
const base::Error& ErrEnlace = base::Centinela("es un enlace (junction o vínculo simbólico) y no se sigue");

base::Resultado<std::filesystem::path> ArchivoRetenido::RutaFinal() {
  return {{}, base::NewError("no se puede saber dónde está el archivo retenido")};
}

base::Error CrearCamino(Archivos& archivos, const std::filesystem::path& dir) {
  std::filesystem::path camino;
  for (const auto& parte : dir) {
    camino /= parte;
    // "C:" and "C:\" (or "/") are never created.
    if (camino == camino.root_path() || camino == camino.root_name()) continue;
    if (base::Error e = archivos.CrearDirectorio(camino)) return e;
  }
  return {};
}

base::Error BorrarArbol(Archivos& archivos, const std::filesystem::path& dir) {
  auto [tipo, err] = archivos.Tipo(dir);
  if (err) return err;
  switch (tipo) {
    case TipoEntrada::NoExiste: return {};
    case TipoEntrada::Enlace: return base::Errorf("%s: %w", base::Utf8DeRuta(dir), ErrEnlace);
    case TipoEntrada::Archivo: return archivos.Borrar(dir);
    case TipoEntrada::Directorio: break;
  }
  // Depth first without recursion: a directory is deleted after its entries, and a tree that
  // someone made very deep cannot exhaust the stack.
  struct Pendiente {
    std::filesystem::path dir;
    bool listado = false;
  };
  std::vector<Pendiente> pila{{dir}};
  std::vector<base::Error> errores;
  auto anotar = [&errores](base::Error e) {
    if (e && !base::Is(e, ErrNoExiste)) errores.push_back(std::move(e));
  };
  while (!pila.empty()) {
    if (pila.back().listado) {
      anotar(archivos.Borrar(pila.back().dir));
      pila.pop_back();
      continue;
    }
    pila.back().listado = true;
    const std::filesystem::path actual = pila.back().dir;
    auto [entradas, errListar] = archivos.Listar(actual);
    if (errListar) {
      // Not listed (it may have become a link meanwhile): it is not emptied, so not deleted.
      anotar(std::move(errListar));
      pila.pop_back();
      continue;
    }
    for (const Entrada& e : entradas) {
      const std::filesystem::path ruta = actual / base::RutaDeUtf8(e.nombre);
      if (e.tipo == TipoEntrada::Directorio) {
        pila.push_back({ruta});
      } else {
        anotar(archivos.Borrar(ruta));
      }
    }
  }
  return base::Join(errores);
}

}  // namespace plataforma
