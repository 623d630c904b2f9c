// What every Archivos must do, on a scratch directory of its own. Each test binary includes this
// once and instantiates the suite with its implementations' benches.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "plataforma/archivos.h"

namespace contratos {

// One implementation with an empty scratch directory, and the means to plant what someone else
// would: a link to a directory, a second name (hard link) for a file.
class BancoArchivos {
 public:
  virtual ~BancoArchivos() = default;
  virtual plataforma::Archivos& archivos() = 0;
  virtual std::filesystem::path Raiz() = 0;
  virtual void PlantarEnlace(const std::filesystem::path& enlace, const std::filesystem::path& destino) = 0;
  // False where the platform cannot make one.
  virtual bool PlantarEnlaceDuro(const std::filesystem::path& nuevo, const std::filesystem::path& existente) = 0;
  // Whether a link to a directory can be deleted at all (Wine cannot: it deletes by the
  // target's contents and finds the directory not empty). Never is the target touched.
  virtual bool BorraEnlaces() { return true; }
  // Whether a held file keeps others from changing it (POSIX has no such refusal).
  virtual bool Retiene() { return true; }
};

using FabricaBanco = std::function<std::unique_ptr<BancoArchivos>()>;

class ContratoArchivos : public testing::TestWithParam<FabricaBanco> {
 protected:
  void SetUp() override {
    banco_ = GetParam()();
    a_ = &banco_->archivos();
    raiz_ = banco_->Raiz();
    // Somewhere a link may point to, with something in it that must survive.
    ASSERT_FALSE(a_->CrearDirectorio(Ruta("fuera")));
    ASSERT_FALSE(a_->EscribirAtomico(Ruta("fuera/valioso.txt"), "no tocar"));
  }

  std::filesystem::path Ruta(std::string_view relativa) const { return raiz_ / base::RutaDeUtf8(relativa); }
  plataforma::TipoEntrada TipoDe(std::string_view relativa) const { return a_->Tipo(Ruta(relativa)).valor; }
  std::vector<std::string> Nombres(std::string_view relativa) const {
    auto [entradas, err] = a_->Listar(Ruta(relativa));
    EXPECT_FALSE(err) << err.Mensaje();
    std::vector<std::string> n;
    for (const auto& e : entradas) n.push_back(e.nombre);
    std::sort(n.begin(), n.end());
    return n;
  }
  // What lies outside is as it was.
  void FueraIntacto() const {
    EXPECT_EQ(Nombres("fuera"), std::vector<std::string>{"valioso.txt"});
    EXPECT_EQ(a_->Leer(Ruta("fuera/valioso.txt")).valor, "no tocar");
  }

  std::unique_ptr<BancoArchivos> banco_;
  plataforma::Archivos* a_ = nullptr;
  std::filesystem::path raiz_;
};

using plataforma::TipoEntrada;

TEST_P(ContratoArchivos, TipoNamesTheLinkNotItsTarget) {
  banco_->PlantarEnlace(Ruta("enlace"), Ruta("fuera"));
  EXPECT_EQ(TipoDe("fuera"), TipoEntrada::Directorio);
  EXPECT_EQ(TipoDe("fuera/valioso.txt"), TipoEntrada::Archivo);
  EXPECT_EQ(TipoDe("enlace"), TipoEntrada::Enlace);
  EXPECT_EQ(TipoDe("nada"), TipoEntrada::NoExiste);
  EXPECT_EQ(TipoDe("nada/nada"), TipoEntrada::NoExiste);
}

TEST_P(ContratoArchivos, DirectoriesAreCreatedOrFoundButNeverThroughALink) {
  banco_->PlantarEnlace(Ruta("enlace"), Ruta("fuera"));
  using Crear = std::function<base::Error(const std::filesystem::path&)>;
  const std::vector<std::pair<const char*, Crear>> formas = {
      {"CrearDirectorio", [this](const auto& d) { return a_->CrearDirectorio(d); }},
      {"ProtegerDirectorio",
       [this](const auto& d) { return a_->ProtegerDirectorio(d, "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"); }},
  };
  for (const auto& [nombre, crear] : formas) {
    SCOPED_TRACE(nombre);
    const std::string dir = std::string("nuevo-") + nombre;
    ASSERT_FALSE(crear(Ruta(dir)));
    EXPECT_EQ(TipoDe(dir), TipoEntrada::Directorio);
    EXPECT_FALSE(crear(Ruta(dir))) << "an existing directory is fine";
    const base::Error enlace = crear(Ruta("enlace"));
    EXPECT_TRUE(base::Is(enlace, plataforma::ErrEnlace)) << enlace.Mensaje();
    EXPECT_EQ(TipoDe("enlace"), TipoEntrada::Enlace);
    const base::Error archivo = crear(Ruta("fuera/valioso.txt"));
    EXPECT_TRUE(archivo);
    EXPECT_FALSE(base::Is(archivo, plataforma::ErrEnlace));
    const base::Error sinPadre = crear(Ruta("no-hay/dir"));
    EXPECT_TRUE(base::Is(sinPadre, plataforma::ErrNoExiste)) << sinPadre.Mensaje();
  }
  FueraIntacto();
}

TEST_P(ContratoArchivos, AnAtomicWriteReplacesTheFileWholeThroughAFreshTemporary) {
  const std::filesystem::path destino = Ruta("config.json");
  const std::filesystem::path temporal = Ruta("config.json.tmp");
  ASSERT_FALSE(a_->EscribirAtomico(destino, std::string("uno\0\xff", 5)));
  EXPECT_EQ(a_->Leer(destino).valor, std::string("uno\0\xff", 5));
  EXPECT_EQ(TipoDe("config.json.tmp"), TipoEntrada::NoExiste);

  // A leftover of an interrupted write, longer than the new contents.
  ASSERT_FALSE(a_->EscribirAtomico(temporal, "a medio escribir, mucho más largo que lo nuevo"));
  ASSERT_FALSE(a_->EscribirAtomico(destino, "dos"));
  EXPECT_EQ(a_->Leer(destino).valor, "dos");
  EXPECT_EQ(TipoDe("config.json.tmp"), TipoEntrada::NoExiste);

  // A leftover that is a second name of someone's file is never written through.
  if (banco_->PlantarEnlaceDuro(temporal, Ruta("fuera/valioso.txt"))) {
    ASSERT_FALSE(a_->EscribirAtomico(destino, "tres"));
    EXPECT_EQ(a_->Leer(destino).valor, "tres");
    FueraIntacto();
  }

  // A leftover that is a link to a directory: the write never lands in that directory.
  banco_->PlantarEnlace(temporal, Ruta("fuera"));
  const base::Error sobreEnlace = a_->EscribirAtomico(destino, "cuatro");
  if (banco_->BorraEnlaces()) {
    EXPECT_FALSE(sobreEnlace) << sobreEnlace.Mensaje();
    EXPECT_EQ(a_->Leer(destino).valor, "cuatro");
  } else {
    EXPECT_TRUE(sobreEnlace);
    EXPECT_EQ(a_->Leer(destino).valor, "tres");
  }
  FueraIntacto();
}

TEST_P(ContratoArchivos, AnAtomicWriteOverADirectoryChangesNothing) {
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("config.json"), "viejo"));
  ASSERT_FALSE(a_->CrearDirectorio(Ruta("config.json.tmp")));
  EXPECT_TRUE(a_->EscribirAtomico(Ruta("config.json"), "nuevo"));
  EXPECT_EQ(a_->Leer(Ruta("config.json")).valor, "viejo");
  EXPECT_EQ(TipoDe("config.json.tmp"), TipoEntrada::Directorio);
  ASSERT_FALSE(a_->CrearDirectorio(Ruta("dir")));
  EXPECT_TRUE(a_->EscribirAtomico(Ruta("dir"), "nuevo"));
  EXPECT_EQ(TipoDe("dir"), TipoEntrada::Directorio);
}

TEST_P(ContratoArchivos, ReadingTellsMissingFromLinkedFromADirectory) {
  banco_->PlantarEnlace(Ruta("enlace"), Ruta("fuera"));
  const base::Error falta = a_->Leer(Ruta("nada")).error;
  EXPECT_TRUE(base::Is(falta, plataforma::ErrNoExiste)) << falta.Mensaje();
  const base::Error enlace = a_->Leer(Ruta("enlace")).error;
  EXPECT_TRUE(base::Is(enlace, plataforma::ErrEnlace)) << enlace.Mensaje();
  const base::Error dir = a_->Leer(Ruta("fuera")).error;
  EXPECT_TRUE(dir);
  EXPECT_FALSE(base::Is(dir, plataforma::ErrNoExiste));
  EXPECT_FALSE(base::Is(dir, plataforma::ErrEnlace));
}

TEST_P(ContratoArchivos, ListingNamesEveryEntryWithItsKindAndNeverEntersALink) {
  ASSERT_FALSE(a_->CrearDirectorio(Ruta("cola")));
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("cola/año.json"), "{}"));
  ASSERT_FALSE(a_->CrearDirectorio(Ruta("cola/sub")));
  banco_->PlantarEnlace(Ruta("cola/enlace"), Ruta("fuera"));
  auto [entradas, err] = a_->Listar(Ruta("cola"));
  ASSERT_FALSE(err) << err.Mensaje();
  std::vector<std::pair<std::string, TipoEntrada>> vistas;
  for (const auto& e : entradas) vistas.emplace_back(e.nombre, e.tipo);
  std::sort(vistas.begin(), vistas.end());
  EXPECT_EQ(vistas, (std::vector<std::pair<std::string, TipoEntrada>>{
                        {"año.json", TipoEntrada::Archivo},
                        {"enlace", TipoEntrada::Enlace},
                        {"sub", TipoEntrada::Directorio},
                    }));

  const base::Error enlace = a_->Listar(Ruta("cola/enlace")).error;
  EXPECT_TRUE(base::Is(enlace, plataforma::ErrEnlace)) << enlace.Mensaje();
  const base::Error falta = a_->Listar(Ruta("nada")).error;
  EXPECT_TRUE(base::Is(falta, plataforma::ErrNoExiste)) << falta.Mensaje();
  const base::Error archivo = a_->Listar(Ruta("cola/año.json")).error;
  EXPECT_TRUE(archivo);
  EXPECT_FALSE(base::Is(archivo, plataforma::ErrNoExiste));
}

TEST_P(ContratoArchivos, DeletingALinkNeverTouchesItsTarget) {
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("archivo"), "x"));
  ASSERT_FALSE(a_->CrearDirectorio(Ruta("vacio")));
  ASSERT_FALSE(a_->CrearDirectorio(Ruta("lleno")));
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("lleno/x"), "x"));
  EXPECT_FALSE(a_->Borrar(Ruta("archivo")));
  EXPECT_FALSE(a_->Borrar(Ruta("vacio")));
  EXPECT_TRUE(a_->Borrar(Ruta("lleno")));
  EXPECT_EQ(Nombres("lleno"), std::vector<std::string>{"x"});
  EXPECT_TRUE(base::Is(a_->Borrar(Ruta("archivo")), plataforma::ErrNoExiste));
  EXPECT_EQ(TipoDe("vacio"), TipoEntrada::NoExiste);

  banco_->PlantarEnlace(Ruta("enlace"), Ruta("fuera"));
  const base::Error enlace = a_->Borrar(Ruta("enlace"));
  if (banco_->BorraEnlaces()) {
    EXPECT_FALSE(enlace) << enlace.Mensaje();
    EXPECT_EQ(TipoDe("enlace"), TipoEntrada::NoExiste);
  } else {
    EXPECT_TRUE(enlace);
  }
  FueraIntacto();
}

TEST_P(ContratoArchivos, RenamingMovesAndReplacesAFile) {
  ASSERT_FALSE(a_->CrearDirectorio(Ruta("a")));
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("viejo.json"), "v"));
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("a/viejo.json"), "ocupado"));
  ASSERT_FALSE(a_->Renombrar(Ruta("viejo.json"), Ruta("a/viejo.json")));
  EXPECT_EQ(a_->Leer(Ruta("a/viejo.json")).valor, "v");
  EXPECT_EQ(TipoDe("viejo.json"), TipoEntrada::NoExiste);
  EXPECT_TRUE(base::Is(a_->Renombrar(Ruta("viejo.json"), Ruta("a/x")), plataforma::ErrNoExiste));
}

TEST_P(ContratoArchivos, ATreeIsDeletedWithoutFollowingTheLinksInIt) {
  for (const char* d : {"arbol", "arbol/cola", "arbol/cola/42", "arbol/cola/vacia"})
    ASSERT_FALSE(a_->CrearDirectorio(Ruta(d)));
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("arbol/config.json"), "{}"));
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("arbol/cola/42/20250314T093015.000000000.json"), "{}"));
  banco_->PlantarEnlace(Ruta("arbol/cola/43"), Ruta("fuera"));

  const base::Error err = plataforma::BorrarArbol(*a_, Ruta("arbol"));
  FueraIntacto();
  if (banco_->BorraEnlaces()) {
    EXPECT_FALSE(err) << err.Mensaje();
    EXPECT_EQ(TipoDe("arbol"), TipoEntrada::NoExiste);
  } else {
    // Everything else goes; the link that cannot is named.
    ASSERT_TRUE(err);
    EXPECT_NE(err.Mensaje().find("43"), std::string::npos) << err.Mensaje();
    EXPECT_EQ(TipoDe("arbol/config.json"), TipoEntrada::NoExiste);
    EXPECT_EQ(TipoDe("arbol/cola/42"), TipoEntrada::NoExiste);
  }
  EXPECT_FALSE(plataforma::BorrarArbol(*a_, Ruta("nada")));

  // A tree that is itself a link is refused whole.
  banco_->PlantarEnlace(Ruta("otro-arbol"), Ruta("fuera"));
  EXPECT_TRUE(base::Is(plataforma::BorrarArbol(*a_, Ruta("otro-arbol")), plataforma::ErrEnlace));
  EXPECT_EQ(TipoDe("otro-arbol"), TipoEntrada::Enlace);
  FueraIntacto();
}

// A new file replaces what stood there and is never written through it: a longer file, a
// second name of someone's file, a link to a directory.
TEST_P(ContratoArchivos, ANewFileIsWrittenPieceByPieceNeverThroughWhatStoodThere) {
  const auto escribir = [this](std::string_view relativa, std::vector<std::string> trozos) {
    auto [f, err] = a_->Crear(Ruta(relativa));
    if (err) return err;
    for (const auto& t : trozos) {
      if (base::Error e = f->Escribir(t)) return e;
    }
    return f->Cerrar();
  };
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("instalador.msi"), "lo de antes, mucho más largo que lo nuevo"));
  ASSERT_FALSE(escribir("instalador.msi", {"uno ", std::string("\0dos", 4)}));
  EXPECT_EQ(a_->Leer(Ruta("instalador.msi")).valor, std::string("uno \0dos", 8));

  if (banco_->PlantarEnlaceDuro(Ruta("segundo.msi"), Ruta("fuera/valioso.txt"))) {
    ASSERT_FALSE(escribir("segundo.msi", {"nuevo"}));
    EXPECT_EQ(a_->Leer(Ruta("segundo.msi")).valor, "nuevo");
  }
  banco_->PlantarEnlace(Ruta("enlace.msi"), Ruta("fuera"));
  const base::Error sobreEnlace = escribir("enlace.msi", {"nuevo"});
  if (banco_->BorraEnlaces()) {
    EXPECT_FALSE(sobreEnlace) << sobreEnlace.Mensaje();
    EXPECT_EQ(TipoDe("enlace.msi"), TipoEntrada::Archivo);
  } else {
    EXPECT_TRUE(sobreEnlace);
  }
  FueraIntacto();

  ASSERT_FALSE(a_->CrearDirectorio(Ruta("dir")));
  EXPECT_TRUE(a_->Crear(Ruta("dir")).error);
  EXPECT_EQ(TipoDe("dir"), TipoEntrada::Directorio);
  const base::Error sinPadre = a_->Crear(Ruta("no-hay/x.msi")).error;
  EXPECT_TRUE(base::Is(sinPadre, plataforma::ErrNoExiste)) << sinPadre.Mensaje();
}

// A held file reads back whole; while it is held it cannot be deleted, renamed, replaced or
// created anew, and once let go it can.
TEST_P(ContratoArchivos, AHeldFileReadsWholeAndStaysAsItIs) {
  std::string contenido;
  for (int i = 0; contenido.size() < 200000; ++i) contenido += std::to_string(i) + ",";
  ASSERT_FALSE(a_->EscribirAtomico(Ruta("instalador.msi"), contenido));
  auto [retenido, err] = a_->Retener(Ruta("instalador.msi"));
  ASSERT_FALSE(err) << err.Mensaje();
  std::string leido;
  for (;;) {
    auto [trozo, errLeer] = retenido->Leer(65536);
    ASSERT_FALSE(errLeer) << errLeer.Mensaje();
    if (trozo.empty()) break;
    leido += trozo;
  }
  EXPECT_EQ(leido, contenido);
  if (banco_->Retiene()) {
    EXPECT_TRUE(a_->Borrar(Ruta("instalador.msi")));
    EXPECT_TRUE(a_->Renombrar(Ruta("instalador.msi"), Ruta("otro.msi")));
    EXPECT_TRUE(a_->EscribirAtomico(Ruta("instalador.msi"), "cambiado"));
    EXPECT_TRUE(a_->Crear(Ruta("instalador.msi")).error);
    EXPECT_EQ(a_->Leer(Ruta("instalador.msi")).valor, contenido) << "others may still read it";
  }
  retenido.reset();
  EXPECT_FALSE(a_->Borrar(Ruta("instalador.msi")));

  banco_->PlantarEnlace(Ruta("enlace.msi"), Ruta("fuera"));
  EXPECT_TRUE(base::Is(a_->Retener(Ruta("enlace.msi")).error, plataforma::ErrEnlace));
  EXPECT_TRUE(base::Is(a_->Retener(Ruta("nada.msi")).error, plataforma::ErrNoExiste));
  EXPECT_TRUE(a_->Retener(Ruta("fuera")).error);
}

// Where a held file really is: its folder as RutaFinal names it, and its name. Reached through
// a linked folder, it is where the link leads.
TEST_P(ContratoArchivos, AHeldFileTellsWhereItReallyIs) {
  const auto igual = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return base::IgualSinMayusculas(base::Utf8DeRuta(a), base::Utf8DeRuta(b));
  };
  auto [fuera, errFuera] = a_->RutaFinal(Ruta("fuera"));
  ASSERT_FALSE(errFuera) << errFuera.Mensaje();
  {
    auto [retenido, err] = a_->Retener(Ruta("fuera/valioso.txt"));
    ASSERT_FALSE(err) << err.Mensaje();
    auto [final, errFinal] = retenido->RutaFinal();
    ASSERT_FALSE(errFinal) << errFinal.Mensaje();
    EXPECT_TRUE(igual(final, fuera / "valioso.txt")) << base::Utf8DeRuta(final);
  }
  banco_->PlantarEnlace(Ruta("enlace"), Ruta("fuera"));
  auto [retenido, err] = a_->Retener(Ruta("enlace/valioso.txt"));
  ASSERT_FALSE(err) << err.Mensaje();
  auto [final, errFinal] = retenido->RutaFinal();
  ASSERT_FALSE(errFinal) << errFinal.Mensaje();
  EXPECT_TRUE(igual(final, fuera / "valioso.txt")) << base::Utf8DeRuta(final);
  EXPECT_FALSE(igual(final, Ruta("enlace/valioso.txt")));
  EXPECT_TRUE(a_->RutaFinal(Ruta("nada")).error);
}

// Appending adds at the end of what is there, or starts the file; a link or a directory is
// refused; the size counts every byte.
TEST_P(ContratoArchivos, AppendingAddsAtTheEndAndNeverThroughALink) {
  const auto anexar = [this](std::string_view relativa, std::string_view datos) {
    auto [f, err] = a_->Anexar(Ruta(relativa));
    if (err) return err;
    if (base::Error e = f->Escribir(datos)) return e;
    return f->Cerrar();
  };
  ASSERT_FALSE(anexar("agent.log", "primera\n"));
  ASSERT_FALSE(anexar("agent.log", std::string("segunda\0\n", 9)));
  EXPECT_EQ(a_->Leer(Ruta("agent.log")).valor, std::string("primera\nsegunda\0\n", 17));
  EXPECT_EQ(a_->Tamano(Ruta("agent.log")).valor, 17U);

  // Two writers on one file: each line whole, after the other.
  auto [uno, errUno] = a_->Anexar(Ruta("dos.log"));
  auto [otro, errOtro] = a_->Anexar(Ruta("dos.log"));
  ASSERT_FALSE(errUno || errOtro);
  ASSERT_FALSE(uno->Escribir("a\n"));
  ASSERT_FALSE(otro->Escribir("b\n"));
  ASSERT_FALSE(uno->Escribir("c\n"));
  uno.reset();
  otro.reset();
  EXPECT_EQ(a_->Leer(Ruta("dos.log")).valor, "a\nb\nc\n");

  banco_->PlantarEnlace(Ruta("enlace.log"), Ruta("fuera"));
  EXPECT_TRUE(base::Is(a_->Anexar(Ruta("enlace.log")).error, plataforma::ErrEnlace));
  EXPECT_TRUE(base::Is(a_->Tamano(Ruta("enlace.log")).error, plataforma::ErrEnlace));
  FueraIntacto();
  EXPECT_TRUE(a_->Anexar(Ruta("fuera")).error);
  EXPECT_TRUE(base::Is(a_->Tamano(Ruta("nada.log")).error, plataforma::ErrNoExiste));
  EXPECT_TRUE(base::Is(a_->Anexar(Ruta("no-hay/agent.log")).error, plataforma::ErrNoExiste));
}

}  // namespace contratos
