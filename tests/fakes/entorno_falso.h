#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "plataforma/entorno.h"

namespace fakes {

// Environment variables from a table; the executable's path and the bytes it started from,
// which need not be what the files hold at that path.
class EntornoFalso final : public plataforma::Entorno {
 public:
  std::string Variable(std::string_view nombre) override {
    auto it = variables.find(std::string(nombre));
    return it == variables.end() ? std::string() : it->second;
  }
  base::Resultado<std::filesystem::path> RutaEjecutable() override { return {ejecutable, {}}; }
  base::Resultado<std::unique_ptr<plataforma::ArchivoRetenido>> EjecutableRetenido() override {
    if (falloImagen) return {nullptr, falloImagen};
    return {std::make_unique<Imagen>(imagen), {}};
  }
  base::Resultado<std::filesystem::path> DirSistema() override { return {dirSistema, {}}; }

  std::map<std::string, std::string> variables;
  std::filesystem::path ejecutable = "/opt/corvialtex/corvialtex-agent.exe";
  std::string imagen = "MZ agente";
  base::Error falloImagen;  // what EjecutableRetenido gives instead, when set
  std::filesystem::path dirSistema = "C:\\Windows\\System32";

 private:
  class Imagen final : public plataforma::ArchivoRetenido {
   public:
    explicit Imagen(std::string bytes) : bytes_(std::move(bytes)) {}
    base::Resultado<std::string> Leer(std::size_t max) override {
      std::string trozo = bytes_.substr(std::min(leido_, bytes_.size()), max);
      leido_ += trozo.size();
      return {std::move(trozo), {}};
    }

   private:
    std::string bytes_;
    std::size_t leido_ = 0;
  };
};

}  // namespace fakes
