#include "app/log_agente.h"

#include <cstdint>
#include <string>
#include <utility>

#include "app/instalacion.h"
#include "base/formato.h"

namespace app {
namespace {

// After a rotation that failed, the next try waits for this much more text.
constexpr std::uint64_t kEntreIntentos = std::uint64_t{64} * 1024;

std::filesystem::path generacion(const std::filesystem::path& ruta, int n) {
  std::filesystem::path g = ruta;
  g += "." + std::to_string(n);
  return g;
}

// Moves each generation one older, the oldest out, and the file to ".1". Only that last step
// decides: an older generation that cannot move is overwritten or left.
bool rotar(plataforma::Archivos& archivos, const std::filesystem::path& ruta) {
  for (int n = kGeneracionesLog - 1; n >= 1; --n)
    (void)archivos.Renombrar(generacion(ruta, n), generacion(ruta, n + 1));
  return !archivos.Renombrar(ruta, generacion(ruta, 1));
}

// The open file and its size; its writes are serialised by the log's destination.
class ArchivoLog {
 public:
  ArchivoLog(plataforma::Archivos& archivos, std::filesystem::path ruta) : archivos_(archivos), ruta_(std::move(ruta)) {
    if (auto [tamano, err] = archivos_.Tamano(ruta_); !err && tamano > kTopeLog) (void)rotar(archivos_, ruta_);
    abrir();
  }
  bool Abierto() const { return abierto_ != nullptr; }

  void Escribir(std::string_view linea) {
    if (!abierto_) return;
    (void)abierto_->Escribir(linea);
    tamano_ += linea.size();
    if (tamano_ <= kTopeLog || tamano_ < siguienteIntento_) return;
    abierto_.reset();  // Windows renames no file that is open for writing
    if (!rotar(archivos_, ruta_)) siguienteIntento_ = tamano_ + kEntreIntentos;
    abrir();
  }

 private:
  void abrir() {
    auto [archivo, err] = archivos_.Anexar(ruta_);
    if (err) return;
    abierto_ = std::move(archivo);
    auto [tamano, errTamano] = archivos_.Tamano(ruta_);
    tamano_ = errTamano ? 0 : tamano;
    if (tamano_ <= kTopeLog) siguienteIntento_ = 0;
  }

  plataforma::Archivos& archivos_;
  const std::filesystem::path ruta_;
  std::unique_ptr<plataforma::ArchivoNuevo> abierto_;
  std::uint64_t tamano_ = 0;
  std::uint64_t siguienteIntento_ = 0;
};

}  // namespace

base::Log AbrirLog(plataforma::Archivos& archivos, const std::filesystem::path& dirDatos,
                   std::shared_ptr<const base::Reloj> reloj) {
  auto archivo = std::make_shared<ArchivoLog>(archivos, dirDatos / "agent.log");
  if (!archivo->Abierto()) return base::Log(nullptr, std::move(reloj));
  // Open for the life of the process; each line goes in one write.
  return base::Log(std::make_shared<base::DestinoLog>([archivo](std::string_view linea) { archivo->Escribir(linea); }),
                   std::move(reloj));
}

void EventosAgente::Iniciado(std::string_view version, std::size_t vinculos) {
  escribir(plataforma::TipoEvento::Informacion, kEventoIniciado,
           base::Sprintf("Agente %s iniciado con %d vínculo(s).", version, vinculos));
}

void EventosAgente::Detenido() { escribir(plataforma::TipoEvento::Informacion, kEventoDetenido, "Agente detenido."); }

void EventosAgente::Revocado(const config::Vinculo& v) {
  escribir(
      plataforma::TipoEvento::Advertencia, kEventoRevocado,
      base::Sprintf("Vínculo revocado desde Corvialtex: %s deja de recibir los datos de este equipo.", v.Nombre()));
}

void EventosAgente::Fallo(const base::Error& err) {
  escribir(plataforma::TipoEvento::Error, kEventoFallo, MensajeParaCliente(err));
}

void EventosAgente::escribir(plataforma::TipoEvento tipo, std::uint32_t id, std::string_view texto) {
  const base::Error err = visor_.Escribir(kFuenteEventos, tipo, id, texto);
  if (err && !dichoFallo_.exchange(true)) {
    log_.Printf("visor de eventos: no se pudo escribir: %v (los fallos siguientes no se anotan)", err);
  }
}

}  // namespace app
