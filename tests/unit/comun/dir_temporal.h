/*
 * Gives a test its own directory through mkdtemp and deletes it when the object goes out of scope.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pruebas {

// A fresh directory under the system's temporary folder, removed with everything in it.
class DirTemporal {
 public:
  DirTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "corvialtex-XXXXXX").string();
    if (::mkdtemp(plantilla.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    ruta_ = plantilla;
  }
  ~DirTemporal() {
    std::error_code ec;
    // Gives back permissions a test may have removed, which would stop remove_all; the error_code
    // overloads avoid throwing from the destructor.
    std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(ruta_, ec);
  }
  // A copy would delete the same directory twice.
  DirTemporal(const DirTemporal&) = delete;
  DirTemporal& operator=(const DirTemporal&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

}  // namespace pruebas
