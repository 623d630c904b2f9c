// Child processes, started by absolute path with hidden windows. Arguments are quoted for
// the Windows command line by the implementation, never joined by the caller, unless the
// caller gives a command line whose exact text is fixed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"

namespace plataforma {

struct PedidoProceso {
  std::string ejecutable;  // absolute path
  std::vector<std::string> argumentos;
  // Ended when it runs longer, with every process it started that is still running.
  std::optional<std::chrono::milliseconds> limite;
  bool capturarSalida = false;
  // The command line as is, instead of the program and its arguments quoted (the program is
  // still started from `ejecutable`).
  std::optional<std::string> lineaExacta;
  std::string directorio;  // the child's working directory; the caller's when empty
  // Once its stop is asked, the child and every process it started are ended at once, as by
  // the time limit, and Ejecutar fails with ErrProcesoDetenido; asked before, nothing starts.
  std::stop_token detener{};
};

// The child was ended, or never started, because the request's stop was asked.
extern const base::Error& ErrProcesoDetenido;

struct ResultadoProceso {
  int codigoSalida = 0;
  bool tiempoAgotado = false;  // ended by the limit
  std::string salida;          // standard output, when captured
  std::string errores;         // standard error, when captured
};

class Procesos {
 public:
  virtual ~Procesos() = default;
  // Runs and waits for the process (or its time limit, or its stop).
  virtual base::Resultado<ResultadoProceso> Ejecutar(const PedidoProceso& pedido) = 0;
  // Starts the process and returns without waiting for it: its limit and stop do not apply.
  virtual base::Error IniciarDesacoplado(const PedidoProceso& pedido) = 0;
  // The full path of the file a running process was started from, as the system recorded it
  // then: never what the process says of itself (its command line, its own memory).
  virtual base::Resultado<std::filesystem::path> RutaImagen(std::uint32_t pid) = 0;
};

}  // namespace plataforma
