#pragma once

#include "plataforma/cerrojos.h"

namespace plataforma::windows {

// Named mutexes in the Global\ namespace, so that the service (session 0) and the commands of
// every session share them, created with rules that let only Local System and the
// Administrators open them. One that exists already is used only when its owner is Local System
// or the Administrators: anyone may create one of that name first.
class CerrojosWindows final : public Cerrojos {
 public:
  base::Resultado<std::unique_ptr<CerrojoTomado>> Tomar(std::string_view nombre,
                                                        std::chrono::milliseconds espera) override;
};

// The rules a new lock is created with: owned by the Administrators (which Local System and
// an elevated administrator may give), so that one found already made can be told apart from
// one a standard user made first.
inline constexpr std::string_view kSddlCerrojo = "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

}  // namespace plataforma::windows
