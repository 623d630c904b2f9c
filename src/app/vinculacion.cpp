/*
 * Links this PC to a service account and lists the links it holds. Vincular turns the command line
 * into a code, a server and a consent, and VincularConCodigo does the work in two phases. The long
 * one reads the PC, gets the server's answer and prepares remote support against a configuration
 * in memory; the short one stops the service, repeats the change on config.json and starts the
 * service again. One config::Vinculo, filled from the server's answer, feeds both phases. Failures
 * travel back as values, and the first one ends the flow.
 */
#include "app/vinculacion.h"

#include "app/instalacion.h"
#include "app/servicio.h"
#include "app/soporte.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/json.h"
#include "base/opciones.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "client/client.h"
#include "collector/reporte.h"
#include "config/config.h"

namespace app {
namespace {

// A link's consent as the installer's list gives it.
std::string consentimientoParaInstalador(const config::Vinculo& v) {
  // A link nobody was asked about is kept apart from a refusal: no value gives "?", a stored false
  // gives "no".
  if (!v.SoporteRemoto.has_value()) return "?";
  return *v.SoporteRemoto ? "si" : "no";
}

}  // namespace

// Compares whole strings after lowering the case: "NO" gives false, while "si " with its trailing
// blank matches nothing and gives nullopt.
std::optional<bool> ConsentimientoDe(std::string_view valor) {
  const std::string v = base::Minusculas(valor);
  if (v == "s" || v == "si" || v == "sí" || v == "true") return true;
  if (v == "n" || v == "no" || v == "false") return false;
  return std::nullopt;
}

// A return before the SinInterrupciones step comes before this function stops the service or
// changes config.json. Inside that step the order is stop, save, install and start, so the service
// comes up with the new link already on the disk.
base::Resultado<std::string> VincularConCodigo(Plataforma& p, std::string_view codigo, std::string_view servidor,
                                               bool preguntar, std::optional<bool> consentimiento) {
  plataforma::Consola& consola = p.consola;
  // Before anything else: the code, then the token, would travel to it.
  if (base::Error e = client::ComprobarServidor(servidor)) return {{}, e};
  Imprimir(consola, "Leyendo el equipo...");
  // Everything long (the reading, the server's answer, the consent question, RustDesk's
  // download) happens while the service keeps monitoring; only the saving and the service's
  // update stop it, in one short step.
  const collector::Reporte reporte = Recolectar(p, base::ajustes::kVersionAgente);
  const config::Almacen almacen = AlmacenDe(p);
  // Before RustDesk's installer or anything else is written there.
  if (base::Error e = almacen.ProtegerCarpetas()) return {{}, e};
  Escribir(consola, base::Sprintf("Vinculando %s (%s %s)...\n", reporte.Equipo.Hostname, reporte.Equipo.Fabricante,
                                  reporte.Equipo.Modelo));
  const client::Client cliente = client::Client::New(p.http, servidor, base::ajustes::kVersionAgente);
  auto [json, errJson] = base::CodificarJSON(collector::AJson(reporte), base::EstiloJSON::Compacto);
  if (errJson) return {{}, errJson};
  // The code may be typed loosely: " ab12 " is sent as "AB12".
  auto [resp, err] = cliente.Vincular(base::Mayusculas(base::RecortarBlancos(codigo)), json);
  if (err) return {{}, err};

  // The consent question and remote support's preparation see the configuration as it will
  // be; config.json is then changed as it is on the disk at that moment.
  auto [cfg, errCfg] = almacen.Cargar();
  // A PC with no link yet is no failure: the flow goes on with the cfg that Cargar returned. Any
  // other error ends it, so an unreadable configuration is not taken for an empty one.
  if (errCfg && !base::Is(errCfg, config::ErrNoVinculado)) return {{}, errCfg};
  config::Vinculo vinculo;
  vinculo.Servidor = std::string(servidor);
  vinculo.AgenteID = resp.AgenteID;
  vinculo.Token = resp.Token;
  vinculo.IntervaloSegundos = resp.IntervaloSegundos;
  vinculo.Empresa = resp.Empresa;
  vinculo.VinculadoEn = p.reloj->Ahora();
  vinculo.Continuo = false;
  vinculo.SoporteRemoto = consentimiento;
  // The caller's consentimiento is already in the link, so an empty answer keeps it and any other
  // replaces it. Input that ends without an answer stops the enrollment before config.json
  // changes.
  if (preguntar) {
    if (base::Error e = PreguntarSoporte(consola, vinculo)) return {{}, e};
  }
  cfg.Agregar(vinculo);
  const std::string textoSoporte = PrepararSoporte(p, *RustDeskDe(p), almacen, cfg);
  // PrepararSoporte may have set the flag on the copy in memory, which is never saved, so it is
  // carried over to the real change below.
  const bool propio = cfg.RustDeskPropio;
  std::size_t vinculos = 0;
  const base::Error errPaso = p.consola.SinInterrupciones([&]() -> base::Error {
    auto [corria, errDetener] = DetenerSiCorre(p);
    if (errDetener) return errDetener;
    if (base::Error e = almacen.Cambiar([&](config::Config& c) {
          c.Agregar(vinculo);
          // The flag is only raised here, never lowered: it ends true when either the disk or this
          // run says so.
          c.RustDeskPropio = c.RustDeskPropio || propio;
          // Counted after Agregar on the configuration read from the disk, so the closing message
          // also reflects links saved in the meantime.
          vinculos = c.Vinculos.size();
          return true;
        })) {
      ReanudarSiCorria(p, corria);
      return e;
    }
    Imprimir(consola, "Instalando el servicio...");
    // From here on the link is saved. A failed installation is reported with its cause wrapped,
    // and the link is not taken back.
    if (base::Error e = InstalarYArrancar(p)) return base::Errorf("vinculado, pero %w", e);
    return {};
  });
  if (errPaso) return {{}, errPaso};

  const std::string empresa = resp.Empresa.empty() ? "el servicio técnico" : resp.Empresa;
  Escribir(consola, base::Sprintf("Listo: el equipo quedó vinculado con %s y el servicio está corriendo.\n", empresa));
  if (vinculos > 1) {
    Escribir(consola, base::Sprintf("Está vinculado con %d servicios técnicos; cada uno ve solo lo suyo.\n", vinculos));
  }
  Imprimir(consola, "Instalado en " + base::Utf8DeRuta(DirInstalacion(p.entorno)));
  std::string resultado = "El equipo quedó vinculado con " + empresa + ".";
  if (!textoSoporte.empty()) resultado += "\r\n" + textoSoporte;
  return {resultado, {}};
}

// Only a command line that does not parse returns its error directly; later outcomes, good or bad,
// pass through EscribirResultado with the path the installer gave.
base::Error Vincular(Plataforma& p, std::span<const std::string> argumentos) {
  std::string codigo;
  std::string servidor;
  std::string soporte;
  std::string resultado;
  bool beta = false;
  base::Opciones opciones("enroll");
  opciones.Texto("codigo", &codigo, "", "código de vinculación generado en Corvialtex");
  opciones.Interruptor("beta", &beta, false, "usar el servidor de pruebas");
  opciones.Texto("servidor", &servidor, "", "URL del API (por defecto, producción)");
  opciones.Texto("soporte-remoto", &soporte, "", "si | no: lo que decidió el cliente");
  opciones.Texto("resultado", &resultado, "", "archivo donde dejar el resultado (para el instalador)");
  if (base::Error e = opciones.Parsear(argumentos)) return e;
  if (codigo.empty()) {
    return EscribirResultado(p.archivos, resultado, "",
                             base::NewError("falta --codigo (se genera en Corvialtex, ficha del cliente → Monitoreo)"));
  }
  if (base::Error e = ExigirAdmin(p.consola)) return EscribirResultado(p.archivos, resultado, "", e);
  // An explicit --servidor wins over --beta, which in turn wins over the default server.
  if (servidor.empty()) servidor = beta ? std::string(base::ajustes::kApiPruebas) : p.servidorPorDefecto;
  auto [texto, err] = VincularConCodigo(p, codigo, servidor, false, ConsentimientoDe(soporte));
  return EscribirResultado(p.archivos, resultado, texto, err);
}

base::Error ListarVinculos(Plataforma& p, std::span<const std::string> argumentos) {
  std::string resultado;
  base::Opciones opciones("vinculos");
  opciones.Texto("resultado", &resultado, "", "archivo donde dejar la lista");
  if (base::Error e = opciones.Parsear(argumentos)) return e;
  // Not linked is an empty list; a configuration that cannot be read is no list at all (for a
  // script, an empty one would say "not linked").
  auto [cfg, err] = AlmacenDe(p).Cargar();
  if (err && !base::Is(err, config::ErrNoVinculado)) return SinPermisoDeLectura(p.consola, err);
  std::string lista;
  for (const config::Vinculo& v : cfg.Vinculos)
    lista += base::Sprintf("%s\t%s\r\n", v.Nombre(), consentimientoParaInstalador(v));
  // The list goes to the file or to the console's output, not to both. With no links the file call
  // is still made, with an empty list.
  if (!resultado.empty()) return EscribirArchivoUTF8(p.archivos, base::RutaDeUtf8(resultado), lista);
  return p.consola.EscribirSalida(lista);
}

}  // namespace app
