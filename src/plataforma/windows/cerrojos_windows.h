#pragma once

#include "plataforma/cerrojos.h"

namespace plataforma::windows {

// Named mutexes in the Global\ namespace, so that the service (session 0) and the commands of
// every session share them, created with rules that let only Local System and the
// Administrators open them.
class CerrojosWindows final : public Cerrojos {
 public:
  base::Resultado<std::unique_ptr<CerrojoTomado>> Tomar(std::string_view nombre,
                                                        std::chrono::milliseconds espera) override;
};

// The rules a new lock is created with.
inline constexpr std::string_view kSddlCerrojo = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

}  // namespace plataforma::windows
