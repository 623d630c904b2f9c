#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "plataforma/visor_eventos.h"

namespace fakes {

// The Application log in memory: sources are registered in the registry given, as the real
// one does, and every event written is kept in order. A test can make writes fail.
class VisorEventosFalso final : public plataforma::VisorEventos {
 public:
  struct Evento {
    std::string fuente;
    plataforma::TipoEvento tipo;
    std::uint32_t id;
    std::string texto;
    bool operator==(const Evento&) const = default;
    // How a failed comparison shows it.
    friend void PrintTo(const Evento& e, std::ostream* os) {
      static constexpr const char* kTipos[] = {"información", "advertencia", "error"};
      *os << e.fuente << " " << kTipos[static_cast<int>(e.tipo)] << " " << e.id << " \"" << e.texto << "\"";
    }
  };

  explicit VisorEventosFalso(plataforma::Registro& registro) : registro_(registro) {}

  base::Error RegistrarFuente(std::string_view fuente, std::string_view archivoMensajes) override {
    return plataforma::RegistrarFuenteEn(registro_, fuente, archivoMensajes);
  }
  base::Error QuitarFuente(std::string_view fuente) override { return plataforma::QuitarFuenteDe(registro_, fuente); }
  base::Error Escribir(std::string_view fuente, plataforma::TipoEvento tipo, std::uint32_t id,
                       std::string_view texto) override {
    const std::lock_guard lock(mu_);
    ++intentos_;
    if (fallo_) return fallo_;
    eventos_.push_back({std::string(fuente), tipo, id, std::string(texto)});
    return {};
  }

  std::vector<Evento> Eventos() const {
    const std::lock_guard lock(mu_);
    return eventos_;
  }
  // Every write fails with err from now on (none: they succeed again).
  void Fallar(base::Error err) {
    const std::lock_guard lock(mu_);
    fallo_ = std::move(err);
  }
  // The writes asked for, failed ones included.
  int Intentos() const {
    const std::lock_guard lock(mu_);
    return intentos_;
  }

 private:
  plataforma::Registro& registro_;
  mutable std::mutex mu_;
  std::vector<Evento> eventos_;
  base::Error fallo_;
  int intentos_ = 0;
};

}  // namespace fakes
