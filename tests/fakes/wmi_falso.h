#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/formato.h"
#include "fakes/reloj_falso.h"
#include "plataforma/wmi.h"

namespace fakes {

// A WMI of tables: each (namespace, WQL text) answers with rows of named values, or with an
// error; a query of a class is prepared by its definition, whose text it answers to. A row
// holds values by column name, so that any choice of columns can be served;
// a column the row lacks comes back as nothing (as NULL does from real WMI). A query that
// was not prepared fails like a missing class. Every query is recorded with its plazo. A
// query may be told to take time on a fake clock: one that takes longer than its plazo
// spends the plazo and fails with the time-out, as a stalled provider does.
class WmiFalso final : public plataforma::Wmi {
 public:
  using Fila = std::map<std::string, plataforma::ValorWmi>;
  struct Respuesta {
    std::vector<Fila> filas;
    base::Error error;
  };

  explicit WmiFalso(const RelojFalso* reloj = nullptr) : reloj_(reloj) {}

  void Responder(std::string_view espacio, std::string_view wql, std::vector<Fila> filas) {
    respuestas_[{std::string(espacio), std::string(wql)}] = Respuesta{std::move(filas), {}};
  }
  void Fallar(std::string_view espacio, std::string_view wql, base::Error error) {
    respuestas_[{std::string(espacio), std::string(wql)}] = Respuesta{{}, std::move(error)};
  }
  void Responder(const plataforma::ConsultaWmi& consulta, std::vector<Fila> filas) {
    Responder(consulta.espacio, consulta.Wql(), std::move(filas));
  }
  void Fallar(const plataforma::ConsultaWmi& consulta, base::Error error) {
    Fallar(consulta.espacio, consulta.Wql(), std::move(error));
  }

  // The query takes that long on the clock given at construction.
  void Tardar(std::string_view espacio, std::string_view wql, base::Duracion duracion) {
    demoras_[{std::string(espacio), std::string(wql)}] = duracion;
  }
  void Tardar(const plataforma::ConsultaWmi& consulta, base::Duracion duracion) {
    Tardar(consulta.espacio, consulta.Wql(), duracion);
  }

  using plataforma::Wmi::Consultar;
  base::Resultado<std::vector<plataforma::FilaWmi>> Consultar(std::string_view espacio, std::string_view wql,
                                                              std::span<const plataforma::ColumnaWmi> columnas,
                                                              std::chrono::milliseconds plazo) override {
    const std::lock_guard lock(mu_);
    consultas.emplace_back(espacio, wql);
    plazos.push_back(plazo);
    if (auto d = demoras_.find({std::string(espacio), std::string(wql)}); d != demoras_.end() && reloj_ != nullptr) {
      if (std::chrono::ceil<std::chrono::milliseconds>(d->second) > plazo) {
        reloj_->Avanzar(plazo);
        return {{}, base::Errorf("%s: %s: %w (%d ms)", espacio, wql, plataforma::ErrWmiTiempoAgotado, plazo.count())};
      }
      reloj_->Avanzar(d->second);
    }
    auto it = respuestas_.find({std::string(espacio), std::string(wql)});
    if (it == respuestas_.end()) {
      return {{}, base::Errorf("consulta no prevista en %s: %s: %w", espacio, wql, plataforma::ErrWmiClaseInexistente)};
    }
    if (it->second.error) return {{}, it->second.error};
    std::vector<plataforma::FilaWmi> filas;
    for (const Fila& f : it->second.filas) {
      std::vector<plataforma::ValorWmi> valores;
      for (const plataforma::ColumnaWmi& c : columnas) {
        auto v = f.find(c.nombre);
        valores.push_back(v == f.end() ? plataforma::ValorWmi{} : v->second);
      }
      filas.emplace_back(std::move(valores));
    }
    return {std::move(filas), {}};
  }

  std::vector<std::pair<std::string, std::string>> consultas;  // (namespace, WQL) in order
  std::vector<std::chrono::milliseconds> plazos;               // of each query, in the same order

 private:
  std::mutex mu_;
  const RelojFalso* reloj_;
  std::map<std::pair<std::string, std::string>, Respuesta> respuestas_;
  std::map<std::pair<std::string, std::string>, base::Duracion> demoras_;
};

}  // namespace fakes
