#include "agent/agente.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/formato.h"
#include "base/json.h"
#include "base/ruta.h"

namespace agent {
namespace {

// At most one collection at a time in the whole process, whatever the number of links.
std::mutex& bloqueoRecoleccion() {
  static std::mutex mu;
  return mu;
}

class PedidosCliente final : public pedidos {
 public:
  explicit PedidosCliente(client::Client c) : cli_(std::move(c)) {}
  base::Resultado<client::RespuestaPedido> EsperarPedido(std::stop_token cancelar, std::string_view token) override {
    return cli_.EsperarPedido(std::move(cancelar), token);
  }

 private:
  client::Client cli_;
};

base::Error ErrorRuta(std::string_view que, const std::filesystem::path& ruta, const std::error_code& ec) {
  return base::Errorf("%s %s: %s", que, base::Utf8DeRuta(ruta), ec.message());
}

// Owner-only where the file system has permissions; on Windows the data directory's own
// access rules apply to everything below it.
void SoloDueno([[maybe_unused]] const std::filesystem::path& ruta, [[maybe_unused]] bool directorio) {
#ifndef _WIN32
  using std::filesystem::perms;
  std::error_code ec;
  std::filesystem::permissions(ruta, directorio ? perms::owner_all : (perms::owner_read | perms::owner_write), ec);
#endif
}

base::Error CrearDirCola(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::create_directories(dir, ec)) SoloDueno(dir, true);
  if (ec) return ErrorRuta("mkdir", dir, ec);
  return {};
}

void BorrarSinError(const std::filesystem::path& ruta) {
  std::error_code ec;
  std::filesystem::remove(ruta, ec);
}

bool EsArchivoCola(const std::filesystem::directory_entry& e) {
  std::error_code ec;
  if (e.is_directory(ec)) return false;
  return base::Utf8DeRuta(e.path().filename()).ends_with(".json");
}

bool LeerArchivo(const std::filesystem::path& ruta, std::string& contenido) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  if (f.bad()) return false;
  contenido = s.str();
  return true;
}

}  // namespace

std::shared_ptr<Agente> Agente::nuevo(const Dependencias& deps, std::shared_ptr<config::Vinculo> v,
                                      std::shared_ptr<std::mutex> cfgMu, std::function<base::Error()> guardar,
                                      std::string version, const base::Log& log) {
  auto a = std::make_shared<Agente>(deps, client::Client::New(deps.http, v->Servidor, version));
  a->log = log.ConPrefijo("[" + v->Nombre() + "] ");
  a->v = std::move(v);
  a->ped = std::make_shared<PedidosCliente>(a->cli);
  a->version = std::move(version);
  a->cfgMu = std::move(cfgMu);
  a->guardar = std::move(guardar);
  // The agent owns its action; a weak reference keeps them from owning each other.
  a->reportar = [w = std::weak_ptr<Agente>(a)]() -> base::Error {
    const auto fuerte = w.lock();
    return fuerte ? fuerte->Ciclo() : base::Error();
  };
  return a;
}

base::Error Agente::Ciclo() {
  const std::lock_guard ciclo(mu);
  if (!deps_.recolectar) return base::NewError("ciclo: no hay con qué recolectar el reporte");
  collector::Reporte reporte;
  {
    const std::lock_guard recoleccion(bloqueoRecoleccion());
    reporte = deps_.recolectar(version);
  }
  auto [json, err] = base::CodificarJSON(collector::AJson(reporte), base::EstiloJSON::Compacto);
  if (err) return err;
  if (base::Error e = encolar(deps_.almacen, v->AgenteID, json, reporte.TomadoEn))
    return base::Errorf("encolar: %w", e);
  return vaciarCola();
}

base::Error Agente::vaciarCola() {
  auto [archivos, err] = listarCola(deps_.almacen, v->AgenteID);
  if (err) return err;
  const std::size_t total = archivos.size();
  for (const auto& archivo : archivos) {
    std::string reporte;
    if (!LeerArchivo(archivo, reporte)) {
      BorrarSinError(archivo);
      continue;
    }
    auto [resp, errEnvio] = cli.EnviarReporte(v->Token, reporte);
    if (base::Is(errEnvio, client::ErrRechazado)) {
      log.Printf("descartado %s: %v", base::Utf8DeRuta(archivo.filename()), errEnvio);
      BorrarSinError(archivo);
      continue;
    }
    if (errEnvio) return base::Errorf("enviar (%d en cola): %w", total, errEnvio);
    BorrarSinError(archivo);
    const std::lock_guard cfg(*cfgMu);
    bool cambio = false;
    if (resp.IntervaloSegundos >= 1 && resp.IntervaloSegundos != v->IntervaloSegundos) {
      v->IntervaloSegundos = resp.IntervaloSegundos;
      cambio = true;
    }
    if (resp.Continuo.has_value() && *resp.Continuo != v->Continuo) {
      v->Continuo = *resp.Continuo;
      cambio = true;
    }
    if (cambio && guardar) (void)guardar();
  }
  return {};
}

std::string NombreArchivoCola(base::Instante tomadoEn) {
  const base::FechaHora f = base::CivilDesdeUnix(tomadoEn.unix, tomadoEn.nanos);
  return base::Sprintf("%04d%02d%02dT%02d%02d%02d.%09d.json", f.anio, f.mes, f.dia, f.hora, f.minuto, f.segundo,
                       f.nanos);
}

base::Error encolar(const config::Almacen& almacen, std::string_view agenteID, std::string_view json,
                    base::Instante tomadoEn) {
  const std::filesystem::path dir = almacen.DirCola(agenteID);
  if (base::Error e = CrearDirCola(dir)) return e;
  const std::filesystem::path archivo = dir / NombreArchivoCola(tomadoEn);
  {
    std::ofstream f(archivo, std::ios::binary | std::ios::trunc);
    if (!f) return base::Errorf("open %s: no se pudo crear", base::Utf8DeRuta(archivo));
    SoloDueno(archivo, false);
    f.write(json.data(), static_cast<std::streamsize>(json.size()));
    f.close();
    if (!f) return base::Errorf("write %s: no se pudo escribir", base::Utf8DeRuta(archivo));
  }
  auto [archivos, err] = listarCola(almacen, agenteID);
  if (err) return err;
  for (std::size_t i = 0; i + kMaxCola < archivos.size(); ++i) BorrarSinError(archivos[i]);
  return {};
}

base::Resultado<std::vector<std::filesystem::path>> listarCola(const config::Almacen& almacen,
                                                               std::string_view agenteID) {
  const std::filesystem::path dir = almacen.DirCola(agenteID);
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return {{}, {}};
  if (ec) return {{}, ErrorRuta("leer", dir, ec)};
  std::vector<std::filesystem::path> archivos;
  for (const auto& e : it) {
    if (EsArchivoCola(e)) archivos.push_back(e.path());
  }
  std::sort(archivos.begin(), archivos.end(),
            [](const auto& a, const auto& b) { return base::Utf8DeRuta(a) < base::Utf8DeRuta(b); });
  return {std::move(archivos), {}};
}

int EnCola(const config::Almacen& almacen, std::string_view agenteID) {
  auto [archivos, err] = listarCola(almacen, agenteID);
  if (err) return 0;
  return static_cast<int>(archivos.size());
}

void migrarColaVieja(const config::Almacen& almacen, const config::Config& cfg) {
  if (cfg.Vinculos.empty() || cfg.Vinculos.front() == nullptr) return;
  const std::filesystem::path raiz = almacen.DirColaRaiz();
  std::error_code ec;
  std::filesystem::directory_iterator it(raiz, ec);
  if (ec) return;
  const std::filesystem::path destino = almacen.DirCola(cfg.Vinculos.front()->AgenteID);
  for (const auto& e : it) {
    if (!EsArchivoCola(e)) continue;
    (void)CrearDirCola(destino);
    std::filesystem::rename(e.path(), destino / e.path().filename(), ec);
  }
}

base::Error EnviarATodos(const Dependencias& deps, config::Config& cfg, std::string_view version,
                         const base::Log& log) {
  auto cfgMu = std::make_shared<std::mutex>();
  auto guardar = [&deps, &cfg]() { return deps.almacen.Guardar(cfg); };
  std::vector<base::Error> errores;
  const std::vector<std::shared_ptr<config::Vinculo>> vinculos = cfg.Vinculos;
  for (const auto& v : vinculos) {
    const auto agente = Agente::nuevo(deps, v, cfgMu, guardar, std::string(version), log);
    if (base::Error e = agente->Ciclo()) errores.push_back(base::Errorf("%s: %w", v->Nombre(), e));
  }
  return base::Join(errores);
}

}  // namespace agent
