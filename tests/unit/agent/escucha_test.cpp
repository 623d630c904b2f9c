// The run of a link against the development server, in this process, over curl.
#include "contratos/escucha_contrato.h"

#include "fakes/entorno_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "servidor_dev.h"
#include "support/dir_temporal.h"
#include "support/http_prueba.h"

namespace contratos {
namespace {

// One server and one data folder for the whole binary: every test uses its own agent.
struct Compartido {
  pruebas::DirTemporal tmp;
  servidor_dev::Servidor servidor{{0, tmp.ruta() / "reportes", std::chrono::milliseconds(1000)}};
  Compartido() { EXPECT_FALSE(servidor.Iniciar()); }
};
Compartido& Uno() {
  static Compartido c;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Curl, ContratoEscucha,
                         testing::Values(ImplementacionEscucha{
                             [] { return pruebas::NuevoHttp(); },
                             [] { return base::Sprintf("http://127.0.0.1:%d", Uno().servidor.Puerto()); },
                             [] {
                               auto e = std::make_unique<fakes::EntornoFalso>();
                               e->variables["ProgramData"] = (Uno().tmp.ruta() / "datos").string();
                               return e;
                             },
                             [] { return std::make_unique<plataforma::posix::ArchivosPosix>(); }}),
                         [](const auto&) { return "Curl"; });

}  // namespace
}  // namespace contratos
