#include "plataforma/windows/sistema_windows.h"

#include <gtest/gtest.h>

namespace {

TEST(InfoSistemaWindowsTest, HostNameHasNoTrailingNul) {
  plataforma::windows::InfoSistemaWindows sistema;
  auto [nombre, err] = sistema.NombreHost();
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(nombre.empty());
  EXPECT_EQ(nombre.find('\0'), std::string::npos);
}

TEST(InfoSistemaWindowsTest, MemoryAndUptimeArePlausible) {
  plataforma::windows::InfoSistemaWindows sistema;
  auto [memoria, err] = sistema.Memoria();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_GT(memoria.totalBytes, 0U);
  EXPECT_LE(memoria.disponibleBytes, memoria.totalBytes);
  EXPECT_LE(memoria.cargaPorcentaje, 100U);
}

TEST(InfoSistemaWindowsTest, CpuLoadIsAPercentage) {
  plataforma::windows::InfoSistemaWindows sistema;
  auto [uso, err] = sistema.UsoCPU();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_GE(uso, 0.0);
  EXPECT_LE(uso, 100.0);
}

TEST(InfoSistemaWindowsTest, VolumesIncludeTheSystemDrive) {
  plataforma::windows::InfoSistemaWindows sistema;
  auto [volumenes, err] = sistema.Volumenes();
  ASSERT_FALSE(err) << err.Mensaje();
  bool sistemaVisto = false;
  for (const auto& v : volumenes) {
    if (v.puntoMontaje == "C:\\") {
      sistemaVisto = true;
      EXPECT_GT(v.totalBytes, 0U);
      EXPECT_LE(v.libreBytes, v.totalBytes);
      EXPECT_FALSE(v.sistemaArchivos.empty());
    }
  }
  EXPECT_TRUE(sistemaVisto);
}

}  // namespace
