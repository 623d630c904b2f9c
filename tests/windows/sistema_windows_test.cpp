/*
 * Asks the Windows system information for real figures and checks them against limits that hold on
 * ordinary machines, or against the system's own tick count, instead of fixed values. Each test
 * builds its own object, and its results come as a value with an error. The error is asserted
 * first, because the value counts only without one. The missing drive is the one case that expects
 * an error.
 */
#include "plataforma/windows/sistema_windows.h"

#include <gtest/gtest.h>

#include "plataforma/windows/win32.h"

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
  // The uptime is caught between two tick readings, so a second that passes meanwhile does no
  // harm: with 99 before and 100 after, both are accepted.
  const std::uint64_t antes = GetTickCount64() / 1000;
  const std::uint64_t encendido = sistema.SegundosEncendido();
  EXPECT_TRUE(antes <= encendido && encendido <= GetTickCount64() / 1000) << encendido;
}

TEST(InfoSistemaWindowsTest, CpuLoadIsAPercentage) {
  plataforma::windows::InfoSistemaWindows sistema;
  auto [uso, err] = sistema.UsoCPU();
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_GE(uso, 0.0);
  EXPECT_LE(uso, 100.0);
}

TEST(InfoSistemaWindowsTest, PartitionsNameDrivesWithoutTheirBackslash) {
  plataforma::windows::InfoSistemaWindows sistema;
  auto [particiones, err] = sistema.Particiones();
  ASSERT_FALSE(err) << err.Mensaje();
  // Without this flag an empty list would pass, since the loop would check nothing.
  bool sistemaVisto = false;
  for (const auto& p : particiones) {
    EXPECT_FALSE(p.puntoMontaje.ends_with("\\")) << p.puntoMontaje;
    if (p.puntoMontaje == "C:") {
      sistemaVisto = true;
      EXPECT_FALSE(p.sistemaArchivos.empty());
    }
  }
  EXPECT_TRUE(sistemaVisto);
}

TEST(InfoSistemaWindowsTest, UsageOfTheSystemDrive) {
  plataforma::windows::InfoSistemaWindows sistema;
  // With or without the backslash: the drive's root either way.
  for (const char* punto : {"C:", "C:\\"}) {
    auto [uso, err] = sistema.Uso(punto);
    ASSERT_FALSE(err) << err.Mensaje();
    EXPECT_GT(uso.totalBytes, 0U) << punto;
    EXPECT_LE(uso.libreBytes, uso.totalBytes);
    // With 200 bytes in total and 50 free, the share is 100 * 150 / 200 = 75, give or take one
    // point.
    EXPECT_NEAR(uso.usoPorcentaje,
                100.0 * static_cast<double>(uso.totalBytes - uso.libreBytes) / static_cast<double>(uso.totalBytes),
                1.0);
  }
}

TEST(InfoSistemaWindowsTest, UsageOfAMissingDriveNamesTheCall) {
  plataforma::windows::InfoSistemaWindows sistema;
  auto [uso, err] = sistema.Uso("Q:");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Mensaje().starts_with("GetDiskFreeSpaceExW(Q:): ")) << err.Mensaje();
}

}  // namespace
