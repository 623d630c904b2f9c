// WMI on COM. Every query runs on a thread of the facility's, in the multithreaded apartment,
// and its caller waits with a bound on each call that may block: creating the locator,
// connecting, starting the query and every row. A hung WMI service or provider costs the
// caller a time-out error, never the agent. The query owns everything it uses, so a call
// given up on may come back whenever it likes; until it does, that call is not made again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/instante.h"
#include "plataforma/wmi.h"

struct IWbemLocator;

namespace plataforma::windows {

// How long a query waits for each call. Healthy figures under Wine (scripts/bench-collect.sh,
// "sonda_wmi.exe --tiempos", on a loaded two-core machine): starting COM and creating the
// locator 0.3 to 0.65 s the first time in a process, connecting under 1 ms, the slowest
// query with all its rows 0.15 s. On Windows a cold WMI service or a provider loading for
// the first time (the storage namespace, update history) takes seconds. 30 s is far above
// all of them, and below the two minutes that WMI itself allows a connection.
struct EsperasWmi {
  std::chrono::milliseconds porLlamada{30000};  // creating the locator, connecting, starting the query
  std::chrono::milliseconds porFila{30000};     // each row
};

class AtascosWmi;
class HilosWmi;

class WmiWindows final : public Wmi {
 public:
  // Makes the locator a query connects through; the caller releases it. It runs on the
  // query's thread and must own what it uses. Tests hand in stand-ins.
  using Localizador = std::function<base::Resultado<IWbemLocator*>()>;

  explicit WmiWindows(EsperasWmi esperas = {});
  WmiWindows(EsperasWmi esperas, Localizador localizador);

  using Wmi::Consultar;
  base::Resultado<std::vector<FilaWmi>> Consultar(std::string_view espacio, std::string_view wql,
                                                  std::span<const ColumnaWmi> columnas,
                                                  std::chrono::milliseconds plazo) override;

 private:
  EsperasWmi esperas_;
  Localizador localizador_;
  std::shared_ptr<AtascosWmi> atascos_;  // shared with the query threads
  std::shared_ptr<HilosWmi> hilos_;
};

// A CIM date-time ("yyyymmddHHMMSS.mmmmmmsUUU", UUU being the offset from UTC in minutes)
// as a UTC instant; nothing when the text is malformed, an interval or has unknown fields.
std::optional<base::Instante> InstanteDesdeCIM(std::string_view texto);

}  // namespace plataforma::windows
