#pragma once

#include <map>
#include <string>

#include "plataforma/entorno.h"

namespace fakes {

// Environment variables from a table.
class EntornoFalso final : public plataforma::Entorno {
 public:
  std::string Variable(std::string_view nombre) override {
    auto it = variables.find(std::string(nombre));
    return it == variables.end() ? std::string() : it->second;
  }
  base::Resultado<std::filesystem::path> RutaEjecutable() override { return {ejecutable, {}}; }
  base::Resultado<std::filesystem::path> DirSistema() override { return {dirSistema, {}}; }

  std::map<std::string, std::string> variables;
  std::filesystem::path ejecutable = "/opt/corvialtex/corvialtex-agent.exe";
  std::filesystem::path dirSistema = "C:\\Windows\\System32";
};

}  // namespace fakes
