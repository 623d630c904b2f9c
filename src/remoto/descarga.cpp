// The installer's download: streamed to its file while its digest is computed, with progress.
#include "remoto/descarga.h"

#include <optional>

#include "base/formato.h"

namespace remoto {

base::Error Descargar(const PlataformaDescarga& p, const OrigenInstalador& origen, const std::filesystem::path& destino,
                      const FnProgreso& progreso) {
  // Obtained before the request, so a failure here costs no traffic and leaves destino untouched.
  auto sha = p.sha256.Nuevo();
  if (sha.error) return sha.error;
  // Named, not bound: the receiver's functions capture it.
  const std::unique_ptr<plataforma::CalculoSha256> calculo = std::move(sha.valor);
  // Shared by both receiver functions; archivo and avance stay empty until a 200 arrives, and
  // avance also when progreso is empty.
  std::unique_ptr<plataforma::ArchivoNuevo> archivo;
  std::optional<ProgresoDescarga> avance;
  std::int64_t bajado = 0;
  plataforma::ReceptorHttp receptor{[&](int estado, std::int64_t largo) -> base::Error {
                                      // Checked before Crear, so the body of an error answer never
                                      // reaches destino.
                                      if (estado != 200) return base::Errorf("GitHub respondió %d", estado);
                                      auto [nuevo, err] = p.archivos.Crear(destino);
                                      if (err) return err;
                                      archivo = std::move(nuevo);
                                      if (progreso) avance.emplace(largo, progreso, p.reloj);
                                      return {};
                                    },
                                    [&](std::string_view trozo) -> base::Error {
                                      // Relies on the status function having set archivo. Bytes
                                      // are counted and reported only once written and hashed.
                                      if (base::Error e = archivo->Escribir(trozo)) return e;
                                      if (base::Error e = calculo->Agregar(trozo)) return e;
                                      bajado += static_cast<std::int64_t>(trozo.size());
                                      if (avance) avance->Leidos(trozo.size());
                                      return {};
                                    }};
  plataforma::PedidoHttp pedido;
  pedido.url = origen.url;
  // The default 15 minutes become 900000 ms.
  pedido.limite = std::chrono::duration_cast<std::chrono::milliseconds>(origen.limite);
  pedido.seguirRedirecciones = true;
  pedido.receptor = &receptor;
  auto [respuesta, err] = p.http.Hacer(pedido, p.detener);
  if (err) return err;
  // A cut body can come without err; unchecked, it would show up below as a wrong digest.
  if (respuesta.cuerpoCortado) return base::Errorf("GET %s: la descarga se cortó tras %d bytes", origen.url, bajado);
  // Closed before the digest is judged, so a failure on closing is reported as such.
  if (base::Error e = archivo->Cerrar()) return e;
  // The end of progress means all bytes arrived, not that they passed the digest check.
  if (avance) avance->Fin();
  auto [resumen, errFin] = calculo->Terminar();
  if (errFin) return errFin;
  const std::string hex = plataforma::HexSha256(resumen);
  // Compared as text, case included, hence the lower-case digits required of origen.sha256.
  if (hex != origen.sha256) return base::Errorf("el archivo descargado no es el oficial (SHA-256 %s)", hex);
  return {};
}

}  // namespace remoto
