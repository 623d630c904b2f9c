// The run of a link against the development server on the Linux side (started by CTest), over
// WinHTTP, with its queue in the prefix's data directory; and the remote-support controller on
// the real RustDesk operations, against RustDesk's stand-in in the prefix.
#include "contratos/escucha_contrato.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/entorno_windows.h"
#include "plataforma/windows/http_winhttp.h"
#include "remoto/sistema.h"
#include "rustdesk_en_prefijo.h"

namespace contratos {
namespace {

ImplementacionEscucha Windows() {
  return {[] { return std::make_shared<plataforma::windows::ClienteHttpWinHttp>(); },
          [] { return pruebas::BaseServidorDev(); },
          [] { return std::make_unique<plataforma::windows::EntornoWindows>(); },
          [] { return std::make_unique<plataforma::windows::ArchivosWindows>(); }};
}

// "ServidorDev" in the name: CTest runs these with the development server, one test at a time.
INSTANTIATE_TEST_SUITE_P(ServidorDev, ContratoEscucha, testing::Values(Windows()),
                         [](const auto&) { return "Windows"; });

class SoporteReal : public ContratoEscucha, protected pruebas::RustDeskEnPrefijo {
 protected:
  void SetUp() override {
    Limpiar();
    ContratoEscucha::SetUp();
  }
  void TearDown() override {
    ContratoEscucha::TearDown();
    Limpiar();
  }
};

// No RustDesk on the PC, the link consenting: the server's support request makes the agent
// install it (from the HTTP peer), prepare, configure and turn it on; the state the server
// then receives carries the ID that RustDesk gave; the request's end (no time left) turns it
// off again. Real time throughout.
TEST_P(SoporteReal, ARequestFromTheLongPollInstallsAndTurnsOnTheRealRustDeskAndItsEndOff) {
  auto rd =
      std::make_shared<remoto::RustDesk>(Nuevo({Url(std::string("/archivo/") + pruebas::kPaquete), Sha256(Paquete())}));
  auto reloj = std::make_shared<base::RelojSistema>();
  int instalaciones = 0;
  auto ctrl = remoto::Nuevo(
      rd, datos_.ruta(), false, 1, [&] { ++instalaciones; }, base::Log(), reloj);
  bucle_ = std::jthread([ctrl, t = parar_.get_token()] { ctrl->Correr(t); });
  Correr(reloj, ctrl);
  ASSERT_TRUE(Hasta(
      [&] { return Recibido("/agentes/soporte-remoto") == Lineas{R"({"permitido":true,"estado":"INACTIVO"})"}; }));

  Responder(R"({"continuo": false, "soporteRemoto": {"host": "rd.example", "key": "clave", "restanteSegundos": 600}})");
  const std::string activo = R"({"permitido":true,"estado":"ACTIVO","id":"123456789","version":"1.4.9"})";
  ASSERT_TRUE(Hasta([&] { return Recibido("/agentes/soporte-remoto").back() == activo; }))
      << testing::PrintToString(Recibido("/agentes/soporte-remoto"));
  EXPECT_EQ(instalaciones, 1);
  EXPECT_TRUE(rd->InstaladoPorAgente(datos_.ruta()));
  EXPECT_EQ(Marcha(), plataforma::MarchaServicio::Corriendo);
  EXPECT_EQ(
      pruebas::LineasDe(Junto("opciones.txt")),
      (Lineas{"approve-mode=click", "custom-rendezvous-server=rd.example", "relay-server=rd.example", "key=clave"}));

  const std::size_t antes = Recibido("/agentes/soporte-remoto").size();
  Responder(R"({"continuo": false, "soporteRemoto": {"host": "rd.example", "key": "clave", "restanteSegundos": 0}})");
  ASSERT_TRUE(Hasta([&] { return Recibido("/agentes/soporte-remoto").size() == antes + 1; }));
  EXPECT_EQ(Recibido("/agentes/soporte-remoto").back(), R"({"permitido":true,"estado":"INACTIVO","version":"1.4.9"})");
  EXPECT_EQ(Marcha(), plataforma::MarchaServicio::Detenido);
}

INSTANTIATE_TEST_SUITE_P(ServidorDev, SoporteReal, testing::Values(Windows()), [](const auto&) { return "Windows"; });

}  // namespace
}  // namespace contratos
