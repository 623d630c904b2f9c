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

// One answer, trimmed; a read error or the end of the input is an empty answer.
std::string leerRespuesta(plataforma::Consola& consola) {
  return std::string(base::RecortarBlancos(consola.LeerLinea().valor));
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
  for (const auto& v : cfg.Vinculos) {
    const std::string desde = v->VinculadoEn.EsCero() ? "" : " (desde " + FechaLocal(*p.reloj, v->VinculadoEn) + ")";
    const std::string servidor =
        base::IgualSinMayusculas(base::SinBarrasFinales(v->Servidor), base::SinBarrasFinales(porDefecto))
            ? ""
            : " [" + NombreServidor(v->Servidor) + "]";
    Escribir(p.consola, base::Sprintf("  - %s%s%s\n", v->Nombre(), desde, servidor));
  }
}

// The update of a linked PC: the consent questions (every link for "3", else the links never
// asked), remote support made ready, the configuration saved, the executable put in place and
// the service (re)started. The questions are asked while the service runs; it is stopped
// before config.json is read again, so that what it saved meanwhile is kept, and the answers
// go to the same accounts.
void actualizar(Plataforma& p, config::Config& preguntada, bool todas) {
  plataforma::Consola& consola = p.consola;
  for (const auto& v : preguntada.Vinculos) {
    if (todas || !v->SoporteRemoto.has_value()) PreguntarSoporte(consola, *v);
  }
  const config::Almacen almacen = AlmacenDe(p);
  const base::Error err = GuardarConsentimiento(p, *RustDeskDe(p), almacen, [&preguntada](config::Config& c) {
                            for (const auto& v : c.Vinculos) {
                              for (const auto& respondido : preguntada.Vinculos) {
                                if (config::MismaCuenta(*v, *respondido)) v->SoporteRemoto = respondido->SoporteRemoto;
                              }
                            }
                          }).error;
  if (err) {
    Imprimir(consola, "\nNo se pudo guardar: " + err.Mensaje());
    return;
  }
  if (base::Error e = InstalarYArrancar(p)) {
    Imprimir(consola, "\nNo se pudo actualizar: " + e.Mensaje());
    return;
  }
  Imprimir(consola, "\nListo: agente actualizado y corriendo.");
}

// The code dialogue: up to three attempts; an empty answer uses one up.
void pedirCodigo(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  for (int intento = 0; intento < kIntentosCodigo; ++intento) {
    Escribir(consola, "Código de vinculación (lo da el técnico): ");
    const std::string codigo = base::Mayusculas(leerRespuesta(consola));
    if (codigo.empty()) continue;
    Imprimir(consola, "");
    auto [texto, err] = VincularConCodigo(p, codigo, p.servidorPorDefecto, true, std::nullopt);
    Imprimir(consola, "");
    if (!err) {
      Imprimir(consola, "Listo. Ya puedes cerrar esta ventana.");
      return;
    }
    Imprimir(consola, "No se pudo vincular: " + err.Mensaje());
    Imprimir(consola, "");
  }
}

}  // namespace

void Pausa(plataforma::Consola& consola) {
  Escribir(consola, "\nPresiona Enter para salir...");
  (void)consola.LeerLinea();
}

void Asistente(Plataforma& p) {
  plataforma::Consola& consola = p.consola;
  if (!consola.EsAdministrador()) {
    // Accepted, the elevated copy starts this wizard from the beginning.
    if (!consola.RelanzarElevado({})) return;
    Imprimir(consola, "Hace falta aceptar el permiso de administrador para instalar el agente.");
    Pausa(consola);
    return;
  }
  banner(p);
  auto [cfg, err] = AlmacenDe(p).Cargar();
  if (!err) {
    listarVinculos(p, cfg);
    Imprimir(consola, "");
    Escribir(consola, base::Sprintf("  1) Actualizar el agente a la versión %s\n", base::ajustes::kVersionAgente));
    Imprimir(consola, "  2) Agregar OTRO servicio técnico (necesita su código)");
    Imprimir(consola, "  3) Soporte remoto: autorizar o quitar");
    Escribir(consola, "\nElige 1, 2 o 3 [1]: ");
    const std::string opcion = leerRespuesta(consola);
    if (opcion != "2") {
      actualizar(p, cfg, opcion == "3");
      Pausa(consola);
      return;
    }
    Imprimir(consola, "");
  }
  pedirCodigo(p);
  Pausa(consola);
}

}  // namespace app
