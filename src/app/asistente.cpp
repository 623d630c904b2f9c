#include "app/asistente.h"

#include <string>
#include <string_view>

#include "app/instalacion.h"
#include "app/servicio.h"
#include "app/soporte.h"
#include "app/vinculacion.h"
#include "base/ajustes_compilacion.h"
#include "base/formato.h"
#include "base/texto.h"
#include "config/config.h"

namespace app {
namespace {

constexpr int kIntentosCodigo = 3;

// One answer, trimmed; the end of the input (or a failed read) is no answer.
base::Resultado<std::string> leerRespuesta(plataforma::Consola& consola) {
  auto [linea, err] = consola.LeerLinea();
  if (err) {
    Imprimir(consola, "");
    return {{}, ErrSinRespuesta};
  }
  return {std::string(base::RecortarBlancos(linea)), {}};
}

void banner(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  const std::string_view raya = "==============================================";
  Imprimir(consola, raya);
  Imprimir(consola, "  Corvialtex - Agente de monitoreo  v" + std::string(base::ajustes::kVersionAgente));
  Imprimir(consola, raya);
  Imprimir(consola, "");
  Imprimir(consola, "Reporta a tu servicio técnico el estado del equipo:");
  Imprimir(consola, "discos, batería, memoria, espacio, antivirus e impresoras.");
  Imprimir(consola, "NO lee archivos, fotos, contraseñas ni historial.");
  Imprimir(consola, "El soporte remoto es aparte: se pregunta y es opcional.");
  Imprimir(consola, "");
  if (p.servidorPorDefecto != base::ajustes::kApiProduccion) {
    Imprimir(consola, "(servidor de PRUEBAS: " + p.servidorPorDefecto + ")");
    Imprimir(consola, "");
  }
}

void listarVinculos(Plataforma& p, const config::Config& cfg) {
  Imprimir(p.consola, "Este equipo ya está vinculado con:");
  const std::string porDefecto = p.servidorPorDefecto;
  for (const config::Vinculo& v : cfg.Vinculos) {
    const std::string desde = v.VinculadoEn.EsCero() ? "" : " (desde " + FechaLocal(*p.reloj, v.VinculadoEn) + ")";
    const std::string servidor =
        base::IgualSinMayusculas(base::SinBarrasFinales(v.Servidor), base::SinBarrasFinales(porDefecto))
            ? ""
            : " [" + NombreServidor(v.Servidor) + "]";
    Escribir(p.consola, base::Sprintf("  - %s%s%s\n", v.Nombre(), desde, servidor));
  }
}

// The update of a linked PC: the consent questions (every link for "3", else the links never
// asked), remote support made ready, the configuration saved, the executable put in place and
// the service (re)started. The questions are asked and RustDesk made ready while the service
// runs; it is stopped only for the saving and the update, and config.json read again then, so
// that what it saved meanwhile is kept, and the answers go to the same accounts. With no
// answer to a question nothing changes.
base::Error actualizar(Plataforma& p, config::Config& preguntada, bool todas) {
  plataforma::Consola& consola = p.consola;
  for (config::Vinculo& v : preguntada.Vinculos) {
    if (todas || !v.SoporteRemoto.has_value()) {
      if (base::Error e = PreguntarSoporte(consola, v)) return e;
    }
  }
  const config::Almacen almacen = AlmacenDe(p);
  bool guardado = false;
  const base::Error err = GuardarConsentimiento(
                              p, *RustDeskDe(p), almacen,
                              [&preguntada](config::Config& c) {
                                for (config::Vinculo& v : c.Vinculos) {
                                  if (const config::Vinculo* respondido = preguntada.Buscar(v)) {
                                    v.SoporteRemoto = respondido->SoporteRemoto;
                                  }
                                }
                              },
                              [&p, &guardado] {
                                guardado = true;
                                return InstalarYArrancar(p);
                              })
                              .error;
  if (err) {
    Imprimir(consola, (guardado ? "\nNo se pudo actualizar: " : "\nNo se pudo guardar: ") + err.Mensaje());
    return {};
  }
  Imprimir(consola, "\nListo: agente actualizado y corriendo.");
  return {};
}

// The code dialogue: up to three attempts; an empty answer uses one up.
base::Error pedirCodigo(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  for (int intento = 0; intento < kIntentosCodigo; ++intento) {
    Escribir(consola, "Código de vinculación (lo da el técnico): ");
    auto [respuesta, errLeer] = leerRespuesta(consola);
    if (errLeer) return errLeer;
    const std::string codigo = base::Mayusculas(respuesta);
    if (codigo.empty()) continue;
    Imprimir(consola, "");
    auto [texto, err] = VincularConCodigo(p, codigo, p.servidorPorDefecto, true, std::nullopt);
    Imprimir(consola, "");
    if (base::Is(err, ErrSinRespuesta)) return err;
    if (!err) {
      Imprimir(consola, "Listo. Ya puedes cerrar esta ventana.");
      return {};
    }
    Imprimir(consola, "No se pudo vincular: " + err.Mensaje());
    Imprimir(consola, "");
  }
  return {};
}

}  // namespace

void Pausa(plataforma::Consola& consola) {
  Escribir(consola, "\nPresiona Enter para salir...");
  (void)consola.LeerLinea();
}

base::Error Asistente(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  if (!consola.EsAdministrador()) {
    // Accepted, the elevated copy starts this wizard from the beginning.
    if (!consola.RelanzarElevado({})) return {};
    Imprimir(consola, "Hace falta aceptar el permiso de administrador para instalar el agente.");
    Pausa(consola);
    return {};
  }
  banner(p);
  auto [cfg, err] = AlmacenDe(p).Cargar();
  base::Error resultado;
  if (!err) {
    listarVinculos(p, cfg);
    Imprimir(consola, "");
    Escribir(consola, base::Sprintf("  1) Actualizar el agente a la versión %s\n", base::ajustes::kVersionAgente));
    Imprimir(consola, "  2) Agregar OTRO servicio técnico (necesita su código)");
    Imprimir(consola, "  3) Soporte remoto: autorizar o quitar");
    Escribir(consola, "\nElige 1, 2 o 3 [1]: ");
    auto [opcion, errOpcion] = leerRespuesta(consola);
    if (errOpcion) return errOpcion;
    if (opcion != "2") {
      resultado = actualizar(p, cfg, opcion == "3");
      if (!resultado) Pausa(consola);
      return resultado;
    }
    Imprimir(consola, "");
  }
  resultado = pedirCodigo(p);
  if (!resultado) Pausa(consola);
  return resultado;
}

}  // namespace app
