// WMI on COM. Each querying thread joins the multithreaded apartment once; the process's
// COM security is set once. Every wait for the next row is bounded, so that a hung
// provider costs the caller a timeout error, never the agent.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/instante.h"
#include "plataforma/wmi.h"

namespace plataforma::windows {

class WmiWindows final : public Wmi {
 public:
  static constexpr std::chrono::milliseconds kEsperaPorFila{30000};

  explicit WmiWindows(std::chrono::milliseconds esperaPorFila = kEsperaPorFila) : espera_(esperaPorFila) {}

  base::Resultado<std::vector<FilaWmi>> Consultar(std::string_view espacio, std::string_view wql,
                                                  std::span<const ColumnaWmi> columnas) override;

 private:
  std::chrono::milliseconds espera_;
};

// A CIM date-time ("yyyymmddHHMMSS.mmmmmmsUUU", UUU being the offset from UTC in minutes)
// as a UTC instant; nothing when the text is malformed, an interval or has unknown fields.
std::optional<base::Instante> InstanteDesdeCIM(std::string_view texto);

}  // namespace plataforma::windows
