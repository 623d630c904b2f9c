#include "agent/cola.h"

#include <algorithm>

#include "base/formato.h"
#include "base/ruta.h"

namespace agent {
namespace {

// Not directories (a link counts, and goes as unreadable), named *.json.
bool esArchivoCola(const plataforma::Entrada& e) {
  return e.tipo != plataforma::TipoEntrada::Directorio && e.nombre.ends_with(".json");
}

}  // namespace

std::string NombreArchivoCola(base::Instante tomadoEn) {
  const base::FechaHora f = base::CivilDesdeUnix(tomadoEn.unix, tomadoEn.nanos);
  return base::Sprintf("%04d%02d%02dT%02d%02d%02d.%09d.json", f.anio, f.mes, f.dia, f.hora, f.minuto, f.segundo,
                       f.nanos);
}

base::Error Encolar(const config::Almacen& almacen, const config::Vinculo& v, std::string_view json,
                    base::Instante tomadoEn) {
  const std::filesystem::path dir = almacen.DirCola(v);
  if (base::Error e = almacen.CrearCamino(dir)) return e;
  // Through a temporary name that is no queue entry: a write cut short leaves no half report.
  if (base::Error e = almacen.Archivos().EscribirAtomico(dir / NombreArchivoCola(tomadoEn), json)) return e;
  auto [archivos, err] = ListarCola(almacen, v);
  if (err) return err;
  // A file that cannot be deleted now is pruned on a later call.
  for (std::size_t i = 0; i + kMaxCola < archivos.size(); ++i) (void)almacen.Archivos().Borrar(archivos[i]);
  return {};
}

base::Resultado<std::vector<std::filesystem::path>> ListarCola(const config::Almacen& almacen,
                                                               const config::Vinculo& v) {
  const std::filesystem::path dir = almacen.DirCola(v);
  if (base::Error e = almacen.SinEnlaces(dir)) return {{}, e};
  auto [entradas, err] = almacen.Archivos().Listar(dir);
  if (base::Is(err, plataforma::ErrNoExiste)) return {{}, {}};
  if (err) return {{}, err};
  std::vector<std::string> nombres;
  for (const plataforma::Entrada& e : entradas) {
    if (esArchivoCola(e)) nombres.push_back(e.nombre);
  }
  std::sort(nombres.begin(), nombres.end());
  std::vector<std::filesystem::path> archivos;
  archivos.reserve(nombres.size());
  for (const std::string& n : nombres) archivos.push_back(dir / base::RutaDeUtf8(n));
  return {std::move(archivos), {}};
}

int EnCola(const config::Almacen& almacen, const config::Vinculo& v) {
  auto [archivos, err] = ListarCola(almacen, v);
  if (err) return 0;
  return static_cast<int>(archivos.size());
}

void MigrarColaVieja(const config::Almacen& almacen, const config::Config& cfg) {
  if (cfg.Vinculos.empty()) return;
  const std::filesystem::path raiz = almacen.DirColaRaiz();
  if (almacen.SinEnlaces(raiz)) return;
  auto [entradas, err] = almacen.Archivos().Listar(raiz);
  if (err) return;
  const std::filesystem::path destino = almacen.DirCola(cfg.Vinculos.front());
  for (const plataforma::Entrada& e : entradas) {
    if (!esArchivoCola(e)) continue;
    // A queue directory that cannot be made (or is a link) receives nothing.
    if (almacen.CrearCamino(destino)) return;
    const std::filesystem::path nombre = base::RutaDeUtf8(e.nombre);
    // The migration reports nothing: a file that cannot move now is moved at the next start.
    (void)almacen.Archivos().Renombrar(raiz / nombre, destino / nombre);
  }
}

base::Error BorrarCola(const config::Almacen& almacen, const config::Config& cfg, const config::Vinculo& v) {
  const std::filesystem::path dir = almacen.DirCola(v);
  if (const config::Vinculo* otro = cfg.OtroEnCarpeta(v)) {
    return base::Errorf("la cola %s no se borra: también es la de %s", base::Utf8DeRuta(dir), otro->Nombre());
  }
  if (base::Error e = almacen.SinEnlaces(almacen.DirColaRaiz())) return e;
  return plataforma::BorrarArbol(almacen.Archivos(), dir);
}

}  // namespace agent
