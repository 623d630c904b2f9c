/*
 * Runs one file system contract against both the POSIX implementation and the in-memory fake, then
 * checks what only a real POSIX system can show. Each bench gives the contract an implementation,
 * a root directory and ways to plant links behind the implementation's back. The later tests use a
 * temporary directory and look at modes, owners and links with system calls, not through the class
 * under test. Two of them depend on the user: one takes another path as root and one is skipped.
 */
#include "plataforma/posix/archivos_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "contratos/archivos_contrato.h"
#include "fakes/archivos_falso.h"
#include "support/dir_temporal.h"

namespace contratos {
namespace {

class BancoPosix final : public BancoArchivos {
 public:
  plataforma::Archivos& archivos() override { return archivos_; }
  std::filesystem::path Raiz() override { return tmp_.ruta(); }
  bool Retiene() override { return false; }
  void PlantarEnlace(const std::filesystem::path& enlace, const std::filesystem::path& destino) override {
    // The standard call takes the target first and the link second, the reverse of this method's
    // parameters; the hard link below is reversed in the same way.
    std::filesystem::create_directory_symlink(destino, enlace);
  }
  bool PlantarEnlaceDuro(const std::filesystem::path& nuevo, const std::filesystem::path& existente) override {
    std::filesystem::create_hard_link(existente, nuevo);
    return true;
  }

 private:
  pruebas::DirTemporal tmp_;
  plataforma::posix::ArchivosPosix archivos_;
};

// The fake is held to the same contract, so that what host tests learn from it holds.
class BancoFalso final : public BancoArchivos {
 public:
  // The root has to exist before the contract uses it, since the fake starts without this
  // directory.
  BancoFalso() { archivos_.PonerDirectorio("/banco"); }
  plataforma::Archivos& archivos() override { return archivos_; }
  std::filesystem::path Raiz() override { return "/banco"; }
  void PlantarEnlace(const std::filesystem::path& enlace, const std::filesystem::path& destino) override {
    archivos_.PonerEnlace(enlace, destino);
  }
  bool PlantarEnlaceDuro(const std::filesystem::path& nuevo, const std::filesystem::path& existente) override {
    archivos_.PonerEnlaceDuro(nuevo, existente);
    return true;
  }

 private:
  fakes::ArchivosFalso archivos_;
};

INSTANTIATE_TEST_SUITE_P(Posix, ContratoArchivos,
                         testing::Values(FabricaBanco([] { return std::make_unique<BancoPosix>(); })),
                         [](const auto&) { return "Posix"; });
INSTANTIATE_TEST_SUITE_P(Falso, ContratoArchivos,
                         testing::Values(FabricaBanco([] { return std::make_unique<BancoFalso>(); })),
                         [](const auto&) { return "Falso"; });

// Reads the mode of the entry itself, so a link is not followed. The mask keeps the set-id and
// sticky bits, which makes a comparison with 0700 fail if one of them is set.
unsigned Modo(const std::filesystem::path& p) {
  struct stat st {};
  // An ASSERT cannot be used in a function that returns a value. On failure the zeroed struct
  // gives mode 0, and the failure is already recorded.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777U;
}

struct ArchivosPosixTest : ::testing::Test {
  pruebas::DirTemporal tmp;
  plataforma::posix::ArchivosPosix archivos;
};

TEST_F(ArchivosPosixTest, WhatItMakesIsTheOwnersAlone) {
  const auto protegido = tmp.ruta() / "protegido";
  // The umask trims the mode of a new directory, so it is set explicitly afterwards to be sure it
  // starts open to others.
  std::filesystem::create_directory(protegido);
  ::chmod(protegido.c_str(), 0755);
  ASSERT_FALSE(archivos.ProtegerDirectorio(protegido, "ignorado"));
  EXPECT_EQ(Modo(protegido), 0700U);
  ASSERT_FALSE(archivos.CrearDirectorio(protegido / "cola"));
  EXPECT_EQ(Modo(protegido / "cola"), 0700U);

  // A leftover that anyone could read is not reused: the new file is made afresh.
  const auto destino = protegido / "config.json";
  // The leftover sits at the temporary name next to the target. Had it been reused, the final file
  // would keep its 0666 instead of showing 0600.
  std::ofstream(destino.string() + ".tmp") << "planted";
  ::chmod((destino.string() + ".tmp").c_str(), 0666);
  ASSERT_FALSE(archivos.EscribirAtomico(destino, "{}"));
  EXPECT_EQ(Modo(destino), 0600U);
}

TEST_F(ArchivosPosixTest, ALinkToAFileIsNeitherReadNorWrittenThrough) {
  const auto secreto = tmp.ruta() / "secreto";
  std::ofstream(secreto) << "de otro";
  std::filesystem::create_symlink(secreto, tmp.ruta() / "config.json");
  // This link waits at the temporary name of cola.json, so a write that followed it would replace
  // the contents of secreto.
  std::filesystem::create_symlink(secreto, tmp.ruta() / "cola.json.tmp");
  EXPECT_TRUE(base::Is(archivos.Leer(tmp.ruta() / "config.json").error, plataforma::ErrEnlace));
  ASSERT_FALSE(archivos.EscribirAtomico(tmp.ruta() / "cola.json", "nuevo"));
  EXPECT_EQ(archivos.Leer(secreto).valor, "de otro");
  // Reading refuses links, so getting "nuevo" here also shows that cola.json is a file of its own.
  EXPECT_EQ(archivos.Leer(tmp.ruta() / "cola.json").valor, "nuevo");
  // Deleting the link leaves its target.
  ASSERT_FALSE(archivos.Borrar(tmp.ruta() / "config.json"));
  EXPECT_EQ(archivos.Leer(secreto).valor, "de otro");
}

TEST_F(ArchivosPosixTest, SomeoneElsesDirectoryIsTakenOverOnlyByRoot) {
  const auto dir = tmp.ruta() / "ajeno";
  std::filesystem::create_directory(dir);
  if (::geteuid() != 0) {
    // Nothing a plain user can hand to another user; a directory of root's stands in.
    const base::Error err = archivos.ProtegerDirectorio("/", "ignorado");
    EXPECT_NE(err.Mensaje().find("pertenece a otro usuario (uid 0)"), std::string::npos) << err.Mensaje();
    return;
  }
  // Only root gets this far. The directory is given to another uid and opened to everyone, and it
  // must end up with uid 0 and mode 0700.
  ASSERT_EQ(::chown(dir.c_str(), 4321, 4321), 0);
  ::chmod(dir.c_str(), 0777);
  ASSERT_FALSE(archivos.ProtegerDirectorio(dir, "ignorado"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0U);
  EXPECT_EQ(st.st_mode & 0777U, 0700U);
}

TEST_F(ArchivosPosixTest, ADirectoryThatCannotBeReadIsAnErrorNotAnEmptyList) {
  // Permission bits do not stop root, so the listing would succeed and prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  const auto dir = tmp.ruta() / "cerrado";
  std::filesystem::create_directory(dir);
  std::ofstream(dir / "a.json") << "{}";
  ::chmod(dir.c_str(), 0);
  // The error is kept and checked later, so that the directory is opened again first and can be
  // cleaned up even if the check fails.
  const base::Error err = archivos.Listar(dir).error;
  ::chmod(dir.c_str(), 0700);
  EXPECT_TRUE(err);
}

}  // namespace
}  // namespace contratos
