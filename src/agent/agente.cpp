#include "agent/agente.h"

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
  if (base::Error e = encolar(deps_.almacen, *v, json, reporte.TomadoEn)) return base::Errorf("encolar: %w", e);
  return vaciarCola();
}

base::Error Agente::vaciarCola() {
  auto [archivos, err] = listarCola(deps_.almacen, *v);
  if (err) return err;
  plataforma::Archivos& disco = deps_.almacen.archivos();
  const std::size_t total = archivos.size();
  for (const auto& archivo : archivos) {
    auto [reporte, errLeer] = disco.Leer(archivo);
    if (errLeer) {
      (void)disco.Borrar(archivo);
      continue;
    }
    auto [resp, errEnvio] = cli.EnviarReporte(v->Token, reporte);
    if (base::Is(errEnvio, client::ErrRechazado)) {
      log.Printf("descartado %s: %v", base::Utf8DeRuta(archivo.filename()), errEnvio);
      (void)disco.Borrar(archivo);
      continue;
    }
    if (errEnvio) return base::Errorf("enviar (%d en cola): %w", total, errEnvio);
    (void)disco.Borrar(archivo);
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
