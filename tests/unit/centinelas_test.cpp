// The sentinel errors outlive every static object: a printer task or a long poll still
// running while the process exits may copy one and compare with it. The check runs in a
// child process after its static destructors (a destructor function of the executable runs
// after them); under AddressSanitizer a destroyed sentinel is a use after free there.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/client.h"
#include "collector/recolectar.h"
#include "collector/snmp.h"
#include "config/config.h"
#include "plataforma/archivos.h"
#include "plataforma/cerrojos.h"
#include "plataforma/http.h"
#include "plataforma/procesos.h"
#include "plataforma/servicios.h"
#include "plataforma/wmi.h"
#include "remoto/rustdesk.h"

namespace {

constexpr const char* kVariable = "CORVIALTEX_CENTINELAS_AL_SALIR";

struct Centinela {
  const base::Error& error;
  const char* texto;
};

__attribute__((destructor)) void ComprobarAlSalir() {
  if (std::getenv(kVariable) == nullptr) return;  // NOLINT(concurrency-mt-unsafe): one thread left
  const std::array<Centinela, 17> todas = {{
      {client::ErrRevocado, "el token del agente fue revocado"},
      {client::ErrRechazado, "el servidor rechazó el reporte"},
      {client::ErrSinPedidos, "el servidor no atiende pedidos"},
      {config::ErrNoVinculado, "el agente no está vinculado: corre `corvialtex-agent enroll`"},
      {collector::ErrSNMPRespuestaInvalida, "SNMP: respuesta inválida"},
      {collector::ErrRecoleccionAgotada, "se agotó el tiempo de la recolección"},
      {plataforma::ErrCerrojoOcupado, "el cerrojo sigue tomado"},
      {plataforma::ErrHttpCancelado, "pedido cancelado"},
      {plataforma::ErrHttpTiempoAgotado, "tiempo de espera agotado"},
      {plataforma::ErrProcesoDetenido, "proceso detenido"},
      {plataforma::ErrWmiEspacioInexistente, "wmi: el espacio de nombres no existe"},
      {plataforma::ErrWmiClaseInexistente, "wmi: la clase no existe"},
      {plataforma::ErrWmiTiempoAgotado, "wmi: el proveedor no respondió a tiempo"},
      {plataforma::ErrServicioNoInstalado, "the service is not installed"},
      {plataforma::ErrNoExiste, "no existe"},
      {plataforma::ErrEnlace, "es un enlace (junction o vínculo simbólico) y no se sigue"},
      {remoto::ErrOperacionDetenida, "operación de RustDesk detenida"},
  }};
  int sanas = 0;
  for (const Centinela& c : todas) {
    const base::Error copia = c.error;  // what a late task does
    if (base::Is(copia, c.error) && copia.Mensaje() == c.texto && base::Error().Mensaje().empty()) ++sanas;
  }
  const std::string linea = "centinelas sanas: " + std::to_string(sanas) + "/" + std::to_string(todas.size()) + "\n";
  (void)!write(STDOUT_FILENO, linea.data(), linea.size());
}

TEST(CentinelasTest, NadaQueHacer) {}

TEST(CentinelasTest, SurviveTheStaticDestructors) {
  const std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string orden =
      std::string(kVariable) + "=1 '" + yo + "' --gtest_filter=CentinelasTest.NadaQueHacer 2>&1; echo \"salida=$?\"";
  FILE* hijo = popen(orden.c_str(), "r");
  ASSERT_NE(hijo, nullptr);
  std::string salida;
  std::array<char, 4096> bloque{};
  for (std::size_t n; (n = fread(bloque.data(), 1, bloque.size(), hijo)) > 0;) salida.append(bloque.data(), n);
  pclose(hijo);
  EXPECT_NE(salida.find("centinelas sanas: 17/17\n"), std::string::npos) << salida;
  EXPECT_NE(salida.find("salida=0\n"), std::string::npos) << salida;
}

}  // namespace
