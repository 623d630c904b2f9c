#include "plataforma/windows/registro_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "collector/impresoras.h"

namespace {

constexpr const char* kRaiz = "SOFTWARE\\CorvialtexPruebas";

class RegistroWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(registro.BorrarArbol(kRaiz)); }
  void TearDown() override { EXPECT_FALSE(registro.BorrarArbol(kRaiz)); }
  plataforma::windows::RegistroWindows registro;
};

TEST_F(RegistroWindowsTest, WritesReadsListsAndDeletes) {
  const std::string clave = std::string(kRaiz) + "\\Servicio";
  ASSERT_FALSE(registro.EscribirTexto(clave, "Ruta", "C:\\Program Files\\Corvialtex\\año ñ.exe"));
  ASSERT_FALSE(registro.EscribirDword(clave, "Inicio", 2));
  ASSERT_FALSE(registro.EscribirTexto(clave + "\\Hija", "x", ""));

  auto [texto, err] = registro.LeerTexto(clave, "Ruta");
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_EQ(texto, "C:\\Program Files\\Corvialtex\\año ñ.exe");
  auto [vacio, errVacio] = registro.LeerTexto(clave + "\\Hija", "x");
  EXPECT_EQ(vacio, "");
  auto [n, errN] = registro.LeerDword(clave, "Inicio");
  EXPECT_EQ(n, 2U);

  auto [valores, errV] = registro.Valores(clave);
  std::sort(valores.begin(), valores.end());
  EXPECT_EQ(valores, (std::vector<std::string>{"Inicio", "Ruta"}));
  auto [hijas, errH] = registro.Subclaves(kRaiz);
  EXPECT_EQ(hijas, std::vector<std::string>{"Servicio"});

  // The wrong type is an error, a missing value or key is nothing.
  EXPECT_TRUE(registro.LeerTexto(clave, "Inicio").error);
  EXPECT_TRUE(registro.LeerDword(clave, "Ruta").error);
  auto [falta, errFalta] = registro.LeerTexto(clave, "NoEsta");
  EXPECT_FALSE(errFalta);
  EXPECT_FALSE(falta.has_value());
  auto [sinClave, errSinClave] = registro.Subclaves(std::string(kRaiz) + "\\NoEsta");
  EXPECT_FALSE(errSinClave);
  EXPECT_TRUE(sinClave.empty());

  ASSERT_FALSE(registro.BorrarValor(clave, "Ruta"));
  EXPECT_FALSE(registro.BorrarValor(clave, "Ruta"));
  EXPECT_FALSE(registro.LeerTexto(clave, "Ruta").valor.has_value());
  ASSERT_FALSE(registro.BorrarArbol(clave));
  EXPECT_TRUE(registro.Subclaves(kRaiz).valor.empty());
  EXPECT_FALSE(registro.BorrarArbol(clave));
}

// The WSD device map read from the real registry, with the device entries as Windows
// writes them.
TEST_F(RegistroWindowsTest, WsdDevicesFromTheRegistry) {
  constexpr const char* kProveedor = "SYSTEM\\CurrentControlSet\\Enum\\SWD\\DAFWSDProvider";
  const bool existia = !registro.Subclaves(kProveedor).valor.empty();
  if (existia) GTEST_SKIP() << "este prefijo ya tiene dispositivos WSD";
  const std::string d1 = std::string(kProveedor) + "\\urn:uuid:1";
  const std::string d2 = std::string(kProveedor) + "\\urn:uuid:2";
  ASSERT_FALSE(registro.EscribirTexto(d1, "FriendlyName", "Brother HL WSD"));
  ASSERT_FALSE(registro.EscribirTexto(d1, "LocationInformation", "http://192.168.1.20:3911/abc"));
  ASSERT_FALSE(registro.EscribirTexto(d2, "FriendlyName", "Sin dirección"));
  ASSERT_FALSE(registro.EscribirDword(d2, "LocationInformation", 7));
  const auto mapa = collector::dispositivosWSD(registro);
  EXPECT_FALSE(registro.BorrarArbol(kProveedor));
  EXPECT_EQ(mapa, (std::map<std::string, std::string>{{"brother hl wsd", "192.168.1.20"}}));
}

}  // namespace
