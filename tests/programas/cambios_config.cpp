// An agent process that changes config.json as the agent's processes do, for the tests of
// changes that several processes make at once:
//   NOMBRE N   enrolls the accounts NOMBRE-0 ... NOMBRE-(N-1) one after the other, each
//              followed by the interval its server sets (60 + its number), made to the
//              process's shared configuration
// Exits with 0 when every change was saved; otherwise writes the failures and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/compartida.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/cerrojos_windows.h"
#include "plataforma/windows/entorno_windows.h"

namespace {

config::Vinculo cuenta(const std::string& id) {
  config::Vinculo v;
  v.Servidor = "https://tecnico.example/api";
  v.AgenteID = id;
  v.Token = "tok-" + id;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string nombre = argv[1];
  const int n = std::atoi(argv[2]);
  plataforma::windows::EntornoWindows entorno;
  plataforma::windows::ArchivosWindows archivos;
  plataforma::windows::CerrojosWindows cerrojos;
  const config::Almacen almacen(entorno, archivos, cerrojos);
  const base::Log log(
      std::make_shared<base::DestinoLog>([](std::string_view l) { std::fwrite(l.data(), 1, l.size(), stderr); }),
      std::make_shared<base::RelojSistema>());
  config::ConfigCompartida cfg(almacen, config::Config{});
  int fallos = 0;
  for (int i = 0; i < n; ++i) {
    const config::Vinculo v = cuenta(nombre + "-" + std::to_string(i));
    if (base::Error e = almacen.Cambiar([&v](config::Config& c) {
          c.Agregar(v);
          return true;
        })) {
      std::fprintf(stderr, "%s\n", e.Mensaje().c_str());
      ++fallos;
    }
    const std::int64_t segundos = 60 + i;
    cfg.Aplicar(
        [v, segundos](config::Config& c) {
          if (c.Buscar(v) == nullptr) c.Agregar(v);
          c.Buscar(v)->IntervaloSegundos = segundos;
          return true;
        },
        log);
  }
  // A failed save was logged on standard error; it is saved with the next change, so only the
  // last one can be lost.
  return fallos == 0 ? 0 : 1;
}
