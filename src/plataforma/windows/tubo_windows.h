// The pipe that carries one of a child's output streams (procesos_windows.cpp).
#pragma once

#include <string>

#include "base/error.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {

// Our end reads overlapped; the child's end writes and is inheritable. The name is random, so
// that nobody can make it first, and the one instance it may have is made by this call
// (FILE_FLAG_FIRST_PIPE_INSTANCE) and taken by the child's end at once. Its owner and the one
// entry of its protected access list are this process's user: no other user may open it.
struct TuboSalida {
  std::string nombre;
  HandlePropio lectura;
  HandlePropio escritura;
};
base::Resultado<TuboSalida> CrearTuboSalida();

}  // namespace plataforma::windows
