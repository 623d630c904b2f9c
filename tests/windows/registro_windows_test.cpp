/*
 * Runs the shared registry contract tests against the Windows implementation, then checks that the
 * WSD device map is built correctly from keys written to the real registry. The contract suite
 * gets its registry through a factory, while the fixture below holds its own instance and clears
 * its test key around each test.
 */
#include "plataforma/windows/registro_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "collector/impresoras.h"
#include "contratos/registro_contrato.h"

namespace contratos {

INSTANTIATE_TEST_SUITE_P(Windows, ContratoRegistro, testing::Values(FabricaRegistro([] {
                           return std::unique_ptr<plataforma::Registro>(
                               std::make_unique<plataforma::windows::RegistroWindows>());
                         })),
                         [](const auto&) { return "Windows"; });

}  // namespace contratos

namespace {

constexpr const char* kRaiz = "SOFTWARE\\CorvialtexPruebas";

class RegistroWindowsTest : public ::testing::Test {
 protected:
  // Nothing here creates this key beforehand, so deleting a missing tree has to count as success.
  void SetUp() override { ASSERT_FALSE(registro.BorrarArbol(kRaiz)); }
  void TearDown() override { EXPECT_FALSE(registro.BorrarArbol(kRaiz)); }
  plataforma::windows::RegistroWindows registro;
};

// The WSD device map read from the real registry, with the device entries as Windows
// writes them.
TEST_F(RegistroWindowsTest, WsdDevicesFromTheRegistry) {
  constexpr const char* kProveedor = "SYSTEM\\CurrentControlSet\\Enum\\SWD\\DAFWSDProvider";
  // The test ends by deleting this whole key, so it runs only when no devices are listed there;
  // otherwise it would erase existing entries.
  const bool existia = !registro.Subclaves(kProveedor).valor.empty();
  if (existia) GTEST_SKIP() << "este prefijo ya tiene dispositivos WSD";
  const std::string d1 = std::string(kProveedor) + "\\urn:uuid:1";
  const std::string d2 = std::string(kProveedor) + "\\urn:uuid:2";
  ASSERT_FALSE(registro.EscribirTexto(d1, "FriendlyName", "Brother HL WSD"));
  ASSERT_FALSE(registro.EscribirTexto(d1, "LocationInformation", "http://192.168.1.20:3911/abc"));
  ASSERT_FALSE(registro.EscribirTexto(d2, "FriendlyName", "Sin dirección"));
  // A number where text is expected: this device must be left out of the map.
  ASSERT_FALSE(registro.EscribirDword(d2, "LocationInformation", 7));
  const auto mapa = collector::DispositivosWsd(registro);
  EXPECT_FALSE(registro.BorrarArbol(kProveedor));
  // The name comes back in lower case and the URL is cut to its host, without scheme, port or
  // path.
  EXPECT_EQ(mapa, (std::map<std::string, std::string>{{"brother hl wsd", "192.168.1.20"}}));
}

}  // namespace
