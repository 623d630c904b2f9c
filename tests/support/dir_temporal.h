// A fresh directory under the system's temporary folder, only for its owner, removed with
// everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pruebas {

// Tries up to 100 random names until one directory is newly created, and its destructor deletes
// the whole tree; it cannot be copied, since two owners would delete the same path.
class DirTemporal {
 public:
  DirTemporal() {
    std::random_device azar;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int intento = 0; intento < 100 && ruta_.empty(); ++intento) {
      std::filesystem::path candidata = base / ("corvialtex-" + std::to_string(azar()));
      std::error_code ec;
      // False also when the name already exists, so an existing directory is never adopted and the
      // next name is tried.
      if (std::filesystem::create_directory(candidata, ec)) ruta_ = std::move(candidata);
    }
    if (ruta_.empty()) throw std::runtime_error("no se pudo crear un directorio temporal en " + base.string());
    std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
  ~DirTemporal() {
    std::error_code ec;
    // Listing and deleting the contents needs owner access, which may have been reduced meanwhile;
    // ec keeps failures from throwing out of the destructor.
    std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(ruta_, ec);
  }
  DirTemporal(const DirTemporal&) = delete;
  DirTemporal& operator=(const DirTemporal&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

}  // namespace pruebas
