/*
 * Checks how the queue behaves on disk, without any server: which directory belongs to which link,
 * what deleting and migrating may touch, and how file system failures come back as errors. Discos
 * offers one store over real files in a temporary directory and another over a fake that ignores
 * letter case and can be told to fail. Links normally come from Decodificada, because decoding
 * gives links that would collide directories of their own. The tests then queue, list, delete or
 * migrate, and look at what remains.
 */
#include "agent/cola.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "agent/agente.h"
#include "fakes/archivos_falso.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "support/dir_temporal.h"
#include "support/http_prueba.h"

namespace agent {
namespace {

// Shared by all links in a test, so their files get the same name and would collide if two links
// used one directory.
const base::Instante kTomado = base::Instante::DesdeUnix(1741944615, 0);

// A decoding error fails the test but does not stop it, so the caller still receives whatever
// configuration came back.
config::Config Decodificada(std::string_view texto) {
  auto [cfg, err] = config::Decodificar(texto);
  EXPECT_FALSE(err) << err.Mensaje();
  return cfg;
}

// The same store on the host's files and on a file system with Windows' rules, where letter
// case does not tell two names apart.
struct Discos {
  // Each store has its own environment because ProgramData differs between them; the locks are
  // shared. The stores come last since they are built from the members above.
  pruebas::DirTemporal tmp;
  fakes::EntornoFalso entornoPosix;
  fakes::EntornoFalso entornoFalso;
  plataforma::posix::ArchivosPosix posix;
  fakes::ArchivosFalso falso;
  fakes::CerrojosFalsos cerrojos;
  config::Almacen enPosix{entornoPosix, posix, cerrojos};
  config::Almacen enFalso{entornoFalso, falso, cerrojos};
  Discos() {
    entornoPosix.variables["ProgramData"] = tmp.ruta().string();
    entornoFalso.variables["ProgramData"] = "/datos";
    falso.PonerDirectorio("/datos");
  }
};

TEST(ColaTest, LinksThatWouldShareADirectoryKeepTheirOwnQueues) {
  Discos discos;
  const config::Config cfg = Decodificada(R"({"vinculos": [
      {"servidor": "https://a", "agenteId": "AB12", "token": "t1"},
      {"servidor": "https://b", "agenteId": "ab12", "token": "t2"},
      {"servidor": "https://a", "agenteId": "42", "token": "t3"},
      {"servidor": "https://b", "agenteId": "42", "token": "t4"}]})");
  for (const config::Almacen* almacen : {&discos.enPosix, &discos.enFalso}) {
    SCOPED_TRACE(almacen == &discos.enPosix ? "posix" : "falso");
    // Each report carries its link's token, so a file that landed in another link's queue would be
    // recognised by its content.
    for (const auto& v : cfg.Vinculos) ASSERT_FALSE(Encolar(*almacen, v, "{\"de\":\"" + v.Token + "\"}", kTomado));
    for (const auto& v : cfg.Vinculos) {
      auto [archivos, err] = ListarCola(*almacen, v);
      ASSERT_FALSE(err) << err.Mensaje();
      ASSERT_EQ(archivos.size(), 1U) << v.Token;
      EXPECT_EQ(almacen->Archivos().Leer(archivos[0]).valor, "{\"de\":\"" + v.Token + "\"}");
    }
    // A revoked link's queue goes without the other's.
    ASSERT_FALSE(BorrarCola(*almacen, cfg, cfg.Vinculos[0]));
    // AB12 and ab12 differ only in case, and the two links called 42 only in server; in both
    // pairs, deleting one queue must leave the other's report.
    EXPECT_EQ(EnCola(*almacen, cfg.Vinculos[0]), 0);
    EXPECT_EQ(EnCola(*almacen, cfg.Vinculos[1]), 1);
    ASSERT_FALSE(BorrarCola(*almacen, cfg, cfg.Vinculos[2]));
    EXPECT_EQ(EnCola(*almacen, cfg.Vinculos[3]), 1);
  }
}

TEST(ColaTest, ADirectoryAnotherLinkUsesIsNeverDeleted) {
  Discos discos;
  config::Config cfg = Decodificada(R"({"vinculos": [{"servidor": "https://a", "agenteId": "AB12", "token": "t"}]})");
  // A list made by hand, without directories of their own.
  config::Vinculo otro = cfg.Vinculos[0];
  // Added after decoding, so nothing separates the two: on the fake file system AB12 and ab12 are
  // the same directory.
  otro.AgenteID = "ab12";
  otro.Empresa = "Otra";
  cfg.Vinculos.push_back(otro);
  ASSERT_FALSE(Encolar(discos.enFalso, otro, "{}", kTomado));
  const base::Error err = BorrarCola(discos.enFalso, cfg, cfg.Vinculos[0]);
  // Deleting needs the whole configuration for this check, and the message names the other link by
  // its Empresa.
  EXPECT_EQ(err.Mensaje(), "la cola /datos/Corvialtex/Agent/cola/AB12 no se borra: también es la de Otra");
  EXPECT_EQ(EnCola(discos.enFalso, otro), 1);
}

TEST(ColaTest, AQueueThatCannotBeListedIsAnErrorAndNothingIsThrown) {
  Discos discos;
  const config::Config cfg =
      Decodificada(R"({"vinculos": [{"servidor": "https://a", "agenteId": "7", "token": "t"}]})");
  const config::Vinculo& v = cfg.Vinculos[0];
  config::Almacen& almacen = discos.enFalso;
  ASSERT_FALSE(Encolar(almacen, v, "{}", kTomado));
  discos.falso.PonerArchivo("/datos/Corvialtex/Agent/cola/20200101T000000.000000000.json", "{}");
  // Both levels fail to list: the link's own directory, used for queueing and sending, and the
  // root, used for migrating.
  discos.falso.Fallar("Listar", almacen.DirCola(v));
  discos.falso.Fallar("Listar", almacen.DirColaRaiz());

  EXPECT_TRUE(ListarCola(almacen, v).error);
  // EnCola gives 0 on a failure too, so only ListarCola can tell an empty queue from one that
  // cannot be read.
  EXPECT_EQ(EnCola(almacen, v), 0);
  EXPECT_TRUE(Encolar(almacen, v, "{}", base::Instante::DesdeUnix(kTomado.unix + 1, 0)));
  // No collector is needed, since VaciarCola only works through what is already queued.
  const Dependencias deps{almacen, pruebas::NuevoHttp(), nullptr};
  const auto agente =
      Agente::Nuevo(deps, v, std::make_shared<config::ConfigCompartida>(almacen, cfg), nullptr, "0.7.0", base::Log());
  EXPECT_TRUE(agente->VaciarCola());
  MigrarColaVieja(almacen, cfg);
  EXPECT_EQ(discos.falso.TipoDe("/datos/Corvialtex/Agent/cola/20200101T000000.000000000.json"),
            plataforma::TipoEntrada::Archivo);
}

TEST(ColaTest, AWriteCutShortLeavesNoHalfReportInTheQueue) {
  Discos discos;
  const config::Config cfg =
      Decodificada(R"({"vinculos": [{"servidor": "https://a", "agenteId": "7", "token": "t"}]})");
  const config::Vinculo& v = cfg.Vinculos[0];
  ASSERT_FALSE(Encolar(discos.enPosix, v, "{}", kTomado));
  // The file system refuses to let a file grow past 4 KiB, as a full disk would.
  rlimit antes{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
  rlimit limite = antes;
  // Only the soft limit is lowered; an ordinary process may raise it again up to the hard limit,
  // which lets the test restore it.
  limite.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which by default ends the process; when it is ignored,
  // the write fails with an error that Encolar can return.
  const auto senal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
  const base::Error err =
      Encolar(discos.enPosix, v, std::string(65536, ' ') + "{}", base::Instante::DesdeUnix(kTomado.unix + 1, 0));
  ::setrlimit(RLIMIT_FSIZE, &antes);
  // Limit and signal are put back before the checks, so that later writes by this process are not
  // affected.
  std::signal(SIGXFSZ, senal);
  EXPECT_TRUE(err);
  EXPECT_EQ(EnCola(discos.enPosix, v), 1) << "only the whole report";
  // The failed write must not block the queue: the next report goes in beside the first, which
  // makes two.
  ASSERT_FALSE(Encolar(discos.enPosix, v, "{}", base::Instante::DesdeUnix(kTomado.unix + 2, 0)));
  EXPECT_EQ(EnCola(discos.enPosix, v), 2);
}

TEST(ColaTest, NoQueueIsUsedThroughALink) {
  // The link is placed once at the queue root and once at the link's own directory, as each level
  // has to be checked.
  for (const char* donde : {"cola", "cola/7"}) {
    SCOPED_TRACE(donde);
    Discos discos;
    const config::Almacen& almacen = discos.enPosix;
    const config::Config cfg =
        Decodificada(R"({"vinculos": [{"servidor": "https://a", "agenteId": "7", "token": "t"}]})");
    const config::Vinculo& v = cfg.Vinculos[0];
    const std::filesystem::path victima = discos.tmp.ruta() / "victima";
    // The target looks like a valid queue at either level, so following the link would find
    // reports to list, send or delete.
    std::filesystem::create_directories(victima / "7");
    std::ofstream(victima / "7" / "20200101T000000.000000000.json") << "{}";
    std::ofstream(victima / "20200101T000000.000000000.json") << "{}";
    std::filesystem::create_directories((almacen.Dir() / donde).parent_path());
    std::filesystem::create_directory_symlink(victima, almacen.Dir() / donde);
    // Gives the migration a file to move, with the symbolic link as its destination.
    if (std::string_view(donde) != "cola") {
      std::ofstream(almacen.Dir() / "cola" / "20210101T000000.000000000.json") << "{}";  // an old queue file
    }

    EXPECT_TRUE(base::Is(Encolar(almacen, v, "{}", kTomado), plataforma::ErrEnlace));
    EXPECT_TRUE(base::Is(ListarCola(almacen, v).error, plataforma::ErrEnlace));
    EXPECT_EQ(EnCola(almacen, v), 0);
    EXPECT_TRUE(base::Is(BorrarCola(almacen, cfg, v), plataforma::ErrEnlace));
    MigrarColaVieja(almacen, cfg);
    // The migration returns nothing to check, so the target's contents are the proof: nothing
    // added, moved or deleted. They are sorted because directory iteration has no fixed order.
    std::vector<std::string> enVictima;
    for (const auto& e : std::filesystem::recursive_directory_iterator(victima)) {
      enVictima.push_back(e.path().lexically_relative(victima).string());
    }
    std::sort(enVictima.begin(), enVictima.end());
    EXPECT_EQ(enVictima,
              (std::vector<std::string>{"20200101T000000.000000000.json", "7", "7/20200101T000000.000000000.json"}));
  }
}

}  // namespace
}  // namespace agent
