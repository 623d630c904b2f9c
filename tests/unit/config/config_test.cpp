/*
 * Exercises how the agent's configuration is decoded, encoded, stored and deleted, and how each
 * link gets its queue directory. Pure tests pass JSON text through Decodificar and Codificar or
 * change a Config directly. Store tests run an Almacen built on fakes for the environment and the
 * locks, either over real files in a temporary directory, with failures that can be switched on,
 * or over a fake file system that tracks owners and protection. The store finds its place through
 * the ProgramData variable, so a fixture sets that variable before any test touches a path.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "base/formato.h"
#include "base/instante.h"
#include "fakes/archivos_falso.h"
#include "fakes/cerrojos_falsos.h"
#include "fakes/entorno_falso.h"
#include "plataforma/posix/archivos_posix.h"
#include "support/archivos.h"
#include "support/dir_temporal.h"

namespace config {
namespace {

using namespace std::string_literals;

using pruebas::Leer;

// Puts bytes in place without going through the store, so a test can plant damaged or foreign
// content. Missing parents are created and an existing file is truncated. The stream is a
// temporary that closes at the end of its statement, so the bytes can be read as soon as this
// returns.
void Escribir(const std::filesystem::path& p, std::string_view texto) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << texto;
}

// Keeps only the nine permission bits, since st_mode also carries the file type. The struct starts
// zeroed, so a failed stat reports the path and yields 0 instead of stray memory.
unsigned Modo(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777U;
}

// The host's files, told to fail one step.
class ArchivosQueFallan final : public plataforma::Archivos {
 public:
  base::Resultado<plataforma::TipoEntrada> Tipo(const std::filesystem::path& r) override { return real.Tipo(r); }
  // The descriptor is recorded before the failure check, so it is seen even when the call is
  // refused, and a later call overwrites it. The failure hits one exact path. While
  // fallarProtegerEn is empty it equals no real directory, so nothing fails.
  base::Error ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) override {
    sddlVisto = std::string(sddl);
    if (dir == fallarProtegerEn) return base::NewError("acceso denegado");
    return real.ProtegerDirectorio(dir, sddl);
  }
  base::Error CrearDirectorio(const std::filesystem::path& dir) override { return real.CrearDirectorio(dir); }
  // Fails before the real write starts, so the destination on disk is untouched by this double and
  // a test can compare it with its earlier bytes.
  base::Error EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) override {
    if (fallarEscribir) return base::NewError("disco lleno");
    return real.EscribirAtomico(destino, datos);
  }
  base::Resultado<std::string> Leer(const std::filesystem::path& a) override { return real.Leer(a); }
  base::Resultado<std::vector<plataforma::Entrada>> Listar(const std::filesystem::path& d) override {
    return real.Listar(d);
  }
  base::Error Borrar(const std::filesystem::path& r) override { return real.Borrar(r); }
  base::Error Renombrar(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return real.Renombrar(a, b);
  }
  base::Resultado<std::unique_ptr<plataforma::ArchivoNuevo>> Crear(const std::filesystem::path& a) override {
    return real.Crear(a);
  }
  base::Resultado<std::unique_ptr<plataforma::ArchivoRetenido>> Retener(const std::filesystem::path& a) override {
    return real.Retener(a);
  }
  base::Resultado<std::unique_ptr<plataforma::ArchivoNuevo>> Anexar(const std::filesystem::path& a) override {
    return real.Anexar(a);
  }
  base::Resultado<std::uint64_t> Tamano(const std::filesystem::path& a) override { return real.Tamano(a); }
  base::Resultado<std::filesystem::path> RutaFinal(const std::filesystem::path& r) override {
    return real.RutaFinal(r);
  }
  // Everything not told to fail goes to the host's disk, which is why the tests can check modes
  // and contents with plain file system calls.
  plataforma::posix::ArchivosPosix real;
  std::filesystem::path fallarProtegerEn;
  bool fallarEscribir = false;
  std::string sddlVisto;
};

// Members are built in the order they are declared and destroyed in reverse, so the three
// collaborators exist before the store that is built from them, and the temporary directory
// outlives it.
struct Fixture : ::testing::Test {
  pruebas::DirTemporal tmp;
  fakes::EntornoFalso entorno;
  ArchivosQueFallan archivos;
  fakes::CerrojosFalsos cerrojos;
  Almacen almacen{entorno, archivos, cerrojos};
  // The variable is set after the store has been built. That works because the store looks the
  // variable up when a path is asked for, which the path test relies on too when it changes the
  // value halfway.
  Fixture() { entorno.variables["ProgramData"] = tmp.ruta().string(); }
};

// The default token is not empty on purpose: decoding drops a link that lacks a server or a token,
// so a link made with an empty one would vanish on the next load. Fields not set here keep their
// defaults, which means no company, a zero moment and support never asked.
Vinculo Link(std::string servidor, std::string id, std::string token = "t") {
  Vinculo v;
  v.Servidor = std::move(servidor);
  v.AgenteID = std::move(id);
  v.Token = std::move(token);
  return v;
}

// The queue directory of a link with that identifier and no directory of its own.
std::filesystem::path DirDe(const Almacen& almacen, std::string id) {
  Vinculo v;
  v.AgenteID = std::move(id);
  return almacen.DirCola(v);
}

using ConfigTest = Fixture;

TEST_F(ConfigTest, PathsLiveUnderProgramData) {
  EXPECT_EQ(almacen.Dir(), tmp.ruta() / "Corvialtex" / "Agent");
  EXPECT_EQ(almacen.Ruta(), tmp.ruta() / "Corvialtex" / "Agent" / "config.json");
  EXPECT_EQ(almacen.DirColaRaiz(), tmp.ruta() / "Corvialtex" / "Agent" / "cola");
  EXPECT_EQ(DirDe(almacen, "42"), tmp.ruta() / "Corvialtex" / "Agent" / "cola" / "42");
  // A trailing separator or a "." in the variable changes nothing.
  entorno.variables["ProgramData"] = tmp.ruta().string() + "/./";
  EXPECT_EQ(almacen.Dir(), tmp.ruta() / "Corvialtex" / "Agent");
}

TEST_F(ConfigTest, NoFileGivesAnEmptyUsableConfigThenTheFirstSaveCreatesAndProtects) {
  // Cargar hands back a value and an error together. With no file the error is ErrNoVinculado, yet
  // the empty Config beside it can be filled and saved, which is what a first enrollment needs.
  auto [cfg, err] = almacen.Cargar();
  EXPECT_TRUE(base::Is(err, ErrNoVinculado));
  EXPECT_EQ(err.Mensaje(), "el agente no está vinculado: corre `corvialtex-agent enroll`");
  EXPECT_TRUE(cfg.Vinculos.empty());

  cfg.Agregar(Link("https://a/api", "7"));
  ASSERT_FALSE(almacen.Guardar(cfg));
  // In SDDL this makes the administrators the owner, cuts off inherited rules with P, and gives
  // full access to SYSTEM and the administrators only, passed on to files and folders created
  // inside.
  EXPECT_EQ(archivos.sddlVisto, "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  // On the POSIX host the same protection shows up as modes: 0700 on both folder levels and 0600
  // on the file. The upper level matters as well, because whoever can write there can replace the
  // folder below it.
  EXPECT_EQ(Modo(almacen.Dir().parent_path()), 0700U);
  EXPECT_TRUE(std::filesystem::is_directory(almacen.DirColaRaiz()));
  EXPECT_EQ(Modo(almacen.Dir()), 0700U);
  EXPECT_EQ(Modo(almacen.Ruta()), 0600U);
  EXPECT_FALSE(std::filesystem::exists(almacen.Ruta().string() + ".tmp"));

  auto [otra, err2] = almacen.Cargar();
  ASSERT_FALSE(err2) << err2.Mensaje();
  ASSERT_EQ(otra.Vinculos.size(), 1U);
  // No company was given, so the name falls back to a fixed text followed by the identifier.
  EXPECT_EQ(otra.Vinculos[0].Nombre(), "servicio técnico 7");
}

TEST_F(ConfigTest, SavedBytesAreExact) {
  Config cfg;
  auto a = Link("https://api.x.com/api/", "a-1", "tok<en>&");
  a.Empresa = "Técnicos <Pérez> & hijos";
  // 1741944615 seconds is 2025-03-14T09:30:15Z. The 123456700 nanoseconds are written as .1234567,
  // because the trailing zeros of the fraction are dropped.
  a.VinculadoEn = base::Instante::DesdeUnix(1741944615, 123456700);
  a.IntervaloSegundos = 300;
  a.Continuo = true;
  // An explicit refusal must survive a save: false is written out, unlike the third link, where
  // the question was never asked and the key is absent.
  a.SoporteRemoto = false;
  auto b = Link("https://beta/api", "b", "x");
  b.SoporteRemoto = true;
  auto c = Link("https://c/api", "c", "y");  // never asked, on demand, zero moment
  cfg.Agregar(a);
  cfg.Agregar(b);
  cfg.Agregar(c);
  cfg.RustDeskPropio = true;
  ASSERT_FALSE(almacen.Guardar(cfg));
  EXPECT_EQ(Leer(almacen.Ruta()),
            "{\n"
            "  \"vinculos\": [\n"
            "    {\n"
            "      \"servidor\": \"https://api.x.com/api/\",\n"
            "      \"agenteId\": \"a-1\",\n"
            "      \"token\": \"tok\\u003cen\\u003e\\u0026\",\n"
            "      \"empresa\": \"Técnicos \\u003cPérez\\u003e \\u0026 hijos\",\n"
            "      \"vinculadoEn\": \"2025-03-14T09:30:15.1234567Z\",\n"
            "      \"intervaloSegundos\": 300,\n"
            "      \"continuo\": true,\n"
            "      \"soporteRemoto\": false\n"
            "    },\n"
            "    {\n"
            "      \"servidor\": \"https://beta/api\",\n"
            "      \"agenteId\": \"b\",\n"
            "      \"token\": \"x\",\n"
            "      \"vinculadoEn\": \"0001-01-01T00:00:00Z\",\n"
            "      \"intervaloSegundos\": 0,\n"
            "      \"soporteRemoto\": true\n"
            "    },\n"
            "    {\n"
            "      \"servidor\": \"https://c/api\",\n"
            "      \"agenteId\": \"c\",\n"
            "      \"token\": \"y\",\n"
            "      \"vinculadoEn\": \"0001-01-01T00:00:00Z\",\n"
            "      \"intervaloSegundos\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"rustdeskPropio\": true\n"
            "}");

  // It reads back to the same values.
  auto [leida, err] = almacen.Cargar();
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_EQ(leida.Vinculos.size(), 3U);
  EXPECT_EQ(leida.Vinculos[0].Token, "tok<en>&");
  EXPECT_EQ(leida.Vinculos[0].VinculadoEn, a.VinculadoEn);
  // Comparing with an engaged optional tells a stored false from no answer at all. A plain boolean
  // test could confuse the two.
  EXPECT_EQ(leida.Vinculos[0].SoporteRemoto, std::optional<bool>(false));
  EXPECT_FALSE(leida.Vinculos[2].SoporteRemoto.has_value());
  EXPECT_TRUE(leida.RustDeskPropio);
}

// A Config that never held a link writes null, while one whose last link was removed writes an
// empty list. The difference counts on reading: null lets the old single-link fields be
// considered, and an empty list does not.
TEST_F(ConfigTest, EmptyListsAreWrittenAsTheyCame) {
  Config nueva;
  ASSERT_FALSE(almacen.Guardar(nueva));
  EXPECT_EQ(Leer(almacen.Ruta()), "{\n  \"vinculos\": null\n}");
  auto v = Link("https://a", "1");
  nueva.Agregar(v);
  nueva.Quitar(v);
  ASSERT_FALSE(almacen.Guardar(nueva));
  EXPECT_EQ(Leer(almacen.Ruta()), "{\n  \"vinculos\": []\n}");
}

TEST(DecodificarTest, BothFormatsAndTheLinksThatSurvive) {
  struct Caso {
    const char* nombre;
    std::string contenido;
    std::vector<std::string> ids;  // links left, in order
    bool rustdesk = false;
  };
  // The value of "vinculos" picks the format. A list, even an empty one, is the new format and the
  // top-level fields are ignored; a missing or null one falls back to the old single link, dropped
  // if revoked or without a token. Unknown keys such as "otro" or "clave" are skipped. Only the
  // server and the token are required, so in the last case a null identifier becomes an empty one
  // and the link stays.
  const std::vector<Caso> casos = {
      {"lista vacía no es formato viejo", R"({"vinculos": [], "servidor": "s", "token": "t", "agenteId": "1"})", {}},
      {"formato viejo",
       R"({"servidor": "https://s/api", "agenteId": "9", "token": "t", "intervaloSegundos": 120,
          "continuo": true, "revocado": false, "otro": 1})",
       {"9"}},
      {"formato viejo revocado", R"({"servidor": "s", "agenteId": "9", "token": "t", "revocado": true})", {}},
      {"formato viejo sin token", R"({"servidor": "s", "agenteId": "9"})", {}},
      {"vinculos null es formato viejo",
       R"({"vinculos": null, "servidor": "s", "agenteId": "3", "token": "t",
          "rustdeskPropio": true})",
       {"3"},
       true},
      {"incompletos y null fuera, orden",
       R"({"vinculos": [
          {"servidor": "s", "agenteId": "1", "token": "t"}, null,
          {"servidor": "", "agenteId": "2", "token": "t"},
          {"servidor": "s", "agenteId": "3", "token": ""},
          {"servidor": "s", "agenteId": "4"},
          {"servidor": "s", "agenteId": "5", "token": "t", "clave": [1, 2]}]})",
       {"1", "5"}},
      {"contenido null", "null", {}},
      {"valores null dejan el campo vacío",
       R"({"vinculos": [{"servidor": "s", "agenteId": null, "token": "t",
          "empresa": null, "vinculadoEn": null, "intervaloSegundos": null, "continuo": null,
          "soporteRemoto": null}]})",
       {""}},
  };
  for (const Caso& c : casos) {
    auto [cfg, err] = Decodificar(c.contenido);
    ASSERT_FALSE(err) << c.nombre << ": " << err.Mensaje();
    std::vector<std::string> ids;
    for (const auto& v : cfg.Vinculos) ids.push_back(v.AgenteID);
    // Comparing the identifiers as a list checks the survivors and their order at once.
    EXPECT_EQ(ids, c.ids) << c.nombre;
    EXPECT_EQ(cfg.RustDeskPropio, c.rustdesk) << c.nombre;
  }
}

TEST(DecodificarTest, OldFormatBecomesOneLinkWithoutCompanyAndWithTheZeroMoment) {
  auto [cfg, err] = Decodificar(R"({"servidor": "https://s/api", "agenteId": "9", "token": "t",
      "intervaloSegundos": 120, "continuo": true, "revocado": false})");
  ASSERT_FALSE(err);
  ASSERT_EQ(cfg.Vinculos.size(), 1U);
  const Vinculo& v = cfg.Vinculos[0];
  EXPECT_EQ(v.Servidor, "https://s/api");
  EXPECT_EQ(v.IntervaloSegundos, 120);
  EXPECT_TRUE(v.Continuo);
  EXPECT_EQ(v.Nombre(), "servicio técnico 9");
  // The old format carries no enrollment moment, so the link gets the zero one. Encoding it must
  // still give a valid date, as the last check confirms, or the file could not be read back.
  EXPECT_TRUE(v.VinculadoEn.EsCero());
  EXPECT_FALSE(v.SoporteRemoto.has_value());
  auto [texto, e2] = Codificar(cfg);
  ASSERT_FALSE(e2);
  EXPECT_NE(texto.find("\"vinculadoEn\": \"0001-01-01T00:00:00Z\""), std::string::npos);
}

// What is read is written back in UTC and must read again: an offset that carries the moment
// out of the years 0000 to 9999 cannot be written and is refused on reading.
TEST(DecodificarTest, EnrollmentMomentsReadBackAfterASave) {
  // The offset is what decides. 00:30 at +01:00 on the first day of year 1 is 23:30 UTC on the
  // last day of year 0, still writable. 23:59:59 at -01:00 on the last day of 9999 is 00:59:59 UTC
  // in year 10000, which four digits cannot hold. An empty second value means no error is
  // expected.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"0001-01-01T00:30:00+01:00", ""},
      {"0000-01-01T00:00:00Z", ""},
      {"9999-12-31T23:59:59.999999999Z", ""},
      {"9999-12-31T23:00:00-00:59", ""},
      {"0000-01-01T00:00:00+00:01", R"(json: el campo "vinculadoEn" está fuera de rango (byte 61))"},
      {"9999-12-31T23:59:59-01:00", R"(json: el campo "vinculadoEn" está fuera de rango (byte 61))"},
  };
  for (const auto& [momento, error] : casos) {
    // Byte positions count from 0. The text before the date's opening quote is 61 bytes long, so a
    // refused moment is reported at byte 61, where its value starts.
    const std::string texto = R"({"vinculos": [{"servidor": "s", "token": "t", "vinculadoEn": ")" + momento + "\"}]}";
    auto [cfg, err] = Decodificar(texto);
    EXPECT_EQ(err.Mensaje(), error) << momento;
    if (err) continue;
    auto [escrito, errEscrito] = Codificar(cfg);
    ASSERT_FALSE(errEscrito);
    auto [leida, errLeida] = Decodificar(escrito);
    ASSERT_FALSE(errLeida) << momento << ": " << errLeida.Mensaje();
    // The text may differ from the input after a save, since it is rewritten in UTC. What must
    // match is the moment it stands for.
    EXPECT_EQ(leida.Vinculos[0].VinculadoEn, cfg.Vinculos[0].VinculadoEn) << momento;
  }
}

TEST_F(ConfigTest, DamagedFilesGiveNoConfigAndNameThePath) {
  // Each text is either broken JSON or JSON with a wrong type in a known field. An empty file
  // counts as damaged, not as unlinked. Type checks also cover the old format's "revocado", and a
  // second value after the first one is refused.
  const std::vector<std::string> danados = {
      "",
      "{",
      "{\"vinculos\": [}",
      "[]",
      "\"texto\"",
      R"({"vinculos": 5})",
      R"({"vinculos": [5]})",
      R"({"vinculos": [{"servidor": "s", "token": 1}]})",
      R"({"vinculos": [{"servidor": "s", "token": "t", "intervaloSegundos": 1.5}]})",
      R"({"vinculos": [{"servidor": "s", "token": "t", "intervaloSegundos": "60"}]})",
      R"({"vinculos": [{"servidor": "s", "token": "t", "soporteRemoto": "si"}]})",
      R"({"vinculos": [{"servidor": "s", "token": "t", "vinculadoEn": "ayer"}]})",
      R"({"vinculos": [], "rustdeskPropio": 1})",
      R"({"servidor": "s", "token": "t", "revocado": "no"})",
      "{} {}",
  };
  for (const std::string& d : danados) {
    Escribir(almacen.Ruta(), d);
    auto [cfg, err] = almacen.Cargar();
    ASSERT_TRUE(err) << d;
    // Damage must stay distinct from not being enrolled: a caller that took one for the other
    // could enroll again over a file that still held links.
    EXPECT_FALSE(base::Is(err, ErrNoVinculado)) << d;
    EXPECT_TRUE(err.Mensaje().starts_with("config dañada (" + almacen.Ruta().string() + "): json: ")) << err.Mensaje();
    EXPECT_TRUE(cfg.Vinculos.empty());
  }
}

// A file damaged around a token: the error gives the kind of fault and its byte, never a
// piece of the token.
TEST_F(ConfigTest, DamageNextToATokenIsNeverQuoted) {
  // This prefix is 71 bytes long, so the token's first character is at byte 71 counting from 0,
  // and the positions below follow from that.
  const std::string inicio = R"({"vinculos": [{"servidor": "https://s/api", "agenteId": "9", "token": ")";
  struct Caso {
    std::string contenido;
    std::string falla;
  };
  const std::vector<Caso> casos = {
      {inicio + "S3CR3T-7f3a", "texto sin comillas de cierre (byte 82)"},
      {inicio + "S3CR3T-7f3a9c0e5b2d\"", "fin inesperado del texto (byte 91)"},
      {inicio + "S3CR3T-7f3a\\9c0e5b2d\"}]}", "escape no válido (byte 83)"},
      {inicio + "S3CR3T-7f3a\\u9c0g\"}]}", "escape \\u incompleto (byte 87)"},
      {inicio + "S3CR3T-7f3a\xe9"
                "9c0e5b2d\"}]}",
       "UTF-8 no válido (byte 83)"},
      {inicio + "S3CR3T-7f3a\r\n9c0e5b2d\"}]}", "carácter de control sin escapar (byte 82)"},
      {inicio + "S3CR3T-7f3a9c0e5b2d\", \"intervaloSegundos\": \"900\"}]}",
       R"(el campo "intervaloSegundos" no es un entero sino un texto (byte 114))"},
      {inicio + "S3CR3T-7f3a9c0e5b2d\", \"vinculadoEn\": \"S3CR3T-7f3a9c0e5b2d\"}]}",
       R"(el campo "vinculadoEn" no es un instante RFC 3339 (byte 108))"},
      {inicio + "S3CR3T-7f3a9c0e5b2d\" \"continuo\": true}]}", "símbolo inesperado (byte 101)"},
      {R"({"servidor": "https://s/api", "agenteId": "9", "token": S3CR3T-7f3a9c0e5b2d})",
       "literal no válido (byte 56)"},
  };
  for (const Caso& c : casos) {
    Escribir(almacen.Ruta(), c.contenido);
    auto [cfg, err] = almacen.Cargar();
    EXPECT_EQ(err.Mensaje(), "config dañada (" + almacen.Ruta().string() + "): json: " + c.falla) << c.contenido;
    // Together these pieces cover the whole token, so an error that quoted even one stretch of it
    // would be caught, not just one that quoted it complete.
    for (const std::string_view trozo : {"S3CR", "3T-7", "7f3a", "9c0e", "5b2d"}) {
      EXPECT_EQ(err.Mensaje().find(trozo), std::string::npos) << err.Mensaje();
    }
  }
}

TEST_F(ConfigTest, AFileWithoutUsableLinksIsNotLinked) {
  // Three ways to hold nothing usable: an empty list, a null document and a revoked link of the
  // old format. Decoding succeeds for each, and the store then reports the same error as for a
  // missing file.
  for (const char* contenido :
       {R"({"vinculos": []})", "null", R"({"servidor": "s", "token": "t", "revocado": true})"}) {
    Escribir(almacen.Ruta(), contenido);
    auto [cfg, err] = almacen.Cargar();
    EXPECT_TRUE(base::Is(err, ErrNoVinculado)) << contenido;
  }
}

TEST_F(ConfigTest, AnUnreadableFileIsNotDamagedNorUnlinked) {
  std::filesystem::create_directories(almacen.Ruta());  // a directory where the file should be
  auto [cfg, err] = almacen.Cargar();
  ASSERT_TRUE(err);
  EXPECT_FALSE(base::Is(err, ErrNoVinculado));
  EXPECT_FALSE(err.Mensaje().starts_with("config dañada")) << err.Mensaje();
}

TEST_F(ConfigTest, AFailedSaveLeavesTheOldFileInPlace) {
  Config cfg;
  cfg.Agregar(Link("https://a", "1"));
  ASSERT_FALSE(almacen.Guardar(cfg));
  const std::string antes = Leer(almacen.Ruta());
  cfg.Agregar(Link("https://b", "2"));

  // Permissions are set before the file is written, so refusing them stops the save while the old
  // bytes are still in place. The message names the folder and ends with the cause.
  archivos.fallarProtegerEn = almacen.Dir();
  base::Error err = almacen.Guardar(cfg);
  EXPECT_EQ(err.Mensaje(), "no se pudieron fijar los permisos de " + almacen.Dir().string() +
                               " (¿corriste como administrador?): acceso denegado");
  EXPECT_EQ(Leer(almacen.Ruta()), antes);

  archivos.fallarProtegerEn.clear();
  // With protection working again the save gets as far as the write, and that error comes back as
  // it is, without the text about permissions.
  archivos.fallarEscribir = true;
  EXPECT_EQ(almacen.Guardar(cfg).Mensaje(), "disco lleno");
  EXPECT_EQ(Leer(almacen.Ruta()), antes);

  // The directory cannot be created: a file stands where it should be.
  archivos.fallarEscribir = false;
  std::filesystem::remove_all(almacen.Dir());
  // The folder is removed first so that a plain file can take its name. The expected text is not
  // checked here, as it comes from the host.
  Escribir(almacen.Dir(), "no soy un directorio");
  EXPECT_TRUE(almacen.Guardar(cfg));
}

TEST_F(ConfigTest, ALeftoverTemporaryFileChangesNothing) {
  Config cfg;
  cfg.Agregar(Link("https://a", "1"));
  ASSERT_FALSE(almacen.Guardar(cfg));
  // This is the state an interrupted save could leave behind. Loading must ignore the half-written
  // text, and the next save must get past it without mixing it in.
  Escribir(almacen.Ruta().string() + ".tmp", "{ a medio escrib");
  auto [leida, err] = almacen.Cargar();
  EXPECT_FALSE(err);
  cfg.Agregar(Link("https://b", "2"));
  ASSERT_FALSE(almacen.Guardar(cfg));
  EXPECT_EQ(almacen.Cargar().valor.Vinculos.size(), 2U);
}

TEST_F(ConfigTest, BorrarRemovesEverythingAndAMissingDirectoryIsNoError) {
  Config cfg;
  cfg.Agregar(Link("https://a", "1"));
  ASSERT_FALSE(almacen.Guardar(cfg));
  // A file inside a link's queue makes the tree more than one level deep, so the deletion has to
  // be recursive to pass.
  Escribir(DirDe(almacen, "1") / "x.json", "{}");
  EXPECT_FALSE(almacen.Borrar());
  EXPECT_FALSE(std::filesystem::exists(almacen.Dir()));
  // The second call finds nothing and still succeeds, so deleting can be repeated.
  EXPECT_FALSE(almacen.Borrar());
}

TEST(AgregarTest, SameAccountIsReplacedInPlaceOtherwiseAppended) {
  struct Caso {
    std::string servidor;
    std::string id;
    std::vector<std::string> esperado;  // token of each link after Agregar
  };
  const std::vector<Caso> casos = {
      {"https://a.com/api", "1", {"nuevo", "b"}},       {"HTTPS://A.COM/API///", "1", {"nuevo", "b"}},
      {"https://a.com/api/", "1", {"nuevo", "b"}},      {"https://a.com/api", "01", {"a", "b", "nuevo"}},
      {"https://a.com/api2", "1", {"a", "b", "nuevo"}}, {"https://b.com/api", "2", {"a", "nuevo"}},
      {"https://B.COM/api", "2", {"a", "nuevo"}},
  };
  for (const Caso& c : casos) {
    Config cfg;
    cfg.Agregar(Link("https://a.com/api", "1", "a"));
    cfg.Agregar(Link("https://b.com/api/", "2", "b"));
    auto nuevo = Link(c.servidor, c.id, "nuevo");
    nuevo.Continuo = true;
    cfg.Agregar(nuevo);
    std::vector<std::string> tokens;
    for (const auto& v : cfg.Vinculos) tokens.push_back(v.Token);
    EXPECT_EQ(tokens, c.esperado) << c.servidor << " " << c.id;
    // The new link sits either in the first place or in the last, so this finds it and checks that
    // the whole record was replaced, not only the token.
    EXPECT_TRUE(cfg.Vinculos[tokens[0] == "nuevo" ? 0 : tokens.size() - 1].Continuo);
  }
  // Letter case is compared beyond ASCII too.
  Config cfg;
  cfg.Agregar(Link("https://árbol.es/api", "3", "c"));
  cfg.Agregar(Link("https://ÁRBOL.ES/api/", "3", "nuevo"));
  ASSERT_EQ(cfg.Vinculos.size(), 1U);
  EXPECT_EQ(cfg.Vinculos[0].Token, "nuevo");
}

// A link is known by its account in every copy of the configuration: Quitar and Buscar take
// any record of that account, and never another account's link.
TEST(AgregarTest, QuitarAndBuscarGoByTheAccount) {
  Config cfg;
  cfg.Agregar(Link("https://a/api", "1", "a"));
  cfg.Agregar(Link("https://a/api", "2", "otro-id"));
  cfg.Agregar(Link("https://b/api", "1", "otro-servidor"));
  // Same account as the first link, written differently and with another token, as a record taken
  // from a separate copy of the configuration might be.
  const Vinculo copia = Link("HTTPS://A/api/", "1", "de otra copia");
  ASSERT_NE(cfg.Buscar(copia), nullptr);
  EXPECT_EQ(cfg.Buscar(copia)->Token, "a");
  EXPECT_EQ(cfg.Buscar(Link("https://c/api", "1")), nullptr);
  // Removing an account that is not there changes nothing, even though its identifier matches two
  // of the stored links.
  cfg.Quitar(Link("https://c/api", "1"));
  EXPECT_EQ(cfg.Vinculos.size(), 3U);
  cfg.Quitar(copia);
  ASSERT_EQ(cfg.Vinculos.size(), 2U);
  EXPECT_EQ(cfg.Vinculos[0].Token, "otro-id");
  EXPECT_EQ(cfg.Vinculos[1].Token, "otro-servidor");
}

TEST(VinculoTest, DerivedValues) {
  // Zero means not set and gives the default of 900 seconds. Any other value below 60, negatives
  // included, is raised to 60; from 60 up the value is kept, with no upper limit seen at
  // 1'000'000.
  for (const auto& [guardado, efectivo] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 900}, {1, 60}, {30, 60}, {-5, 60}, {60, 60}, {61, 61}, {3600, 3600}, {1'000'000, 1'000'000}}) {
    Vinculo v;
    v.IntervaloSegundos = guardado;
    EXPECT_EQ(v.Intervalo(), efectivo) << guardado;
  }
  Vinculo v;
  v.AgenteID = "42";
  EXPECT_EQ(v.Nombre(), "servicio técnico 42");
  v.Empresa = "Info Ramos";
  EXPECT_EQ(v.Nombre(), "Info Ramos");
  Config cfg;
  for (std::optional<bool> s :
       {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>(true)}) {
    auto l = Link("s", "1");
    l.SoporteRemoto = s;
    // No answer counts as not authorised, so support needs an explicit true.
    EXPECT_EQ(l.SoporteAutorizado(), s.value_or(false));
    // Pushed straight into the list because the four links share one account: Agregar would keep
    // replacing the same entry and leave a single link to count. Two of the four say true, hence
    // the 2 below.
    cfg.Vinculos.push_back(l);
  }
  EXPECT_EQ(cfg.ConSoporte(), 2);
}

TEST_F(ConfigTest, EveryAgentIdentifierGetsItsOwnDirectoryInsideTheQueueRoot) {
  // Identifiers that are unsafe or ambiguous as folder names: path separators, dot names, Windows
  // device names in any letter case, trailing dots and spaces, control and non-ASCII characters.
  // "~61" is here because it looks like an already encoded name and must not pass as one. The s
  // suffix keeps the NUL inside "a\0b"; without it the string would end at "a".
  const std::vector<std::string> hostiles = {"",  ".",    "..",    "a/b", "a\\b", "C:",     "..\\x", "../x",
                                             "/", "x/..", "CON",   "nul", "Com1", "lpt9.x", "a.",    " a",
                                             "~", "~61",  "a\0b"s, "ñ",   "a b",  "a:b",    ".x",    "x\n"};
  std::set<std::filesystem::path> vistos;
  for (const std::string& id : hostiles) {
    const std::filesystem::path d = DirDe(almacen, id);
    EXPECT_EQ(d.parent_path(), almacen.DirColaRaiz()) << base::Quote(id);
    EXPECT_NE(d.filename(), ".");
    EXPECT_NE(d.filename(), "..");
    EXPECT_TRUE(d.filename().string().starts_with("~")) << base::Quote(id);
    EXPECT_EQ(d.filename().string().find_first_of("/\\:"), std::string::npos);
    // Two identifiers with one directory would mix their queues, so each result must be new to the
    // set. The plain identifiers further down go into the same set, which also rules out a clash
    // between encoded and unencoded names.
    EXPECT_TRUE(vistos.insert(d).second) << "two identifiers share " << d;
  }
  // Plain identifiers keep their own name, as queues of earlier versions have it.
  for (const std::string id : {"42", "a1b2-c3d4_E5", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "v1.2"}) {
    EXPECT_EQ(DirDe(almacen, id), almacen.DirColaRaiz() / id);
    EXPECT_TRUE(vistos.insert(DirDe(almacen, id)).second);
  }
  // The encoded form is a tilde followed by the bytes in hexadecimal: each dot is 2e, so ".."
  // gives "~2e2e", and an empty identifier leaves the tilde alone.
  EXPECT_EQ(NombreDirCola(""), "~");
  EXPECT_EQ(NombreDirCola(".."), "~2e2e");
}

// Names of the queue directories the links of a file get, in order.
std::vector<std::string> Carpetas(const Config& cfg) {
  std::vector<std::string> n;
  for (const auto& v : cfg.Vinculos) n.push_back(v.NombreCola());
  return n;
}

// Wraps ready-made JSON objects in a document of the new format, with a separator before every
// object but the first. The objects are not checked or escaped.
std::string Vinculos(const std::vector<std::string>& objetos) {
  std::string s = R"({"vinculos": [)";
  for (std::size_t i = 0; i < objetos.size(); ++i) s += (i > 0 ? ", " : "") + objetos[i];
  return s + "]}";
}

TEST(CarpetasTest, LinksThatWouldShareADirectoryGetOneEachAndKeepWhatTheyHave) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> vinculos;
    std::vector<std::string> carpetas;
  };
  // Names are compared without regard to letter case, and the later claimant of a taken name gets
  // the first free suffix, counting from +2. A valid directory already recorded wins over
  // position: "AB12+2" stays with the third link, so the second one moves on to "Ab12+3". A
  // recorded name counts only if it is the link's own identifier plus such a suffix, so "../x",
  // "7" for link 8, "9+1" and "10+02" are all dropped. In the last case the third link holds "5",
  // leaving "5+3" for the second.
  const std::vector<Caso> casos = {
      {"sin choques: la de su identificador",
       {R"({"servidor": "https://a", "agenteId": "42", "token": "t"})",
        R"({"servidor": "https://a", "agenteId": "a/b", "token": "t"})"},
       {"42", "~612f62"}},
      {"el mismo identificador de dos servidores",
       {R"({"servidor": "https://a", "agenteId": "42", "token": "t"})",
        R"({"servidor": "https://b", "agenteId": "42", "token": "t"})"},
       {"42", "42+2"}},
      {"mayúsculas aparte, como en Windows",
       {R"({"servidor": "https://a", "agenteId": "AB12", "token": "t"})",
        R"({"servidor": "https://b", "agenteId": "ab12", "token": "t"})",
        R"({"servidor": "https://c", "agenteId": "Ab12", "token": "t"})"},
       {"AB12", "ab12+2", "Ab12+3"}},
      {"la que ya tenía se conserva aunque venga después",
       {R"({"servidor": "https://a", "agenteId": "ab12", "token": "t"})",
        R"({"servidor": "https://c", "agenteId": "Ab12", "token": "t"})",
        R"({"servidor": "https://b", "agenteId": "AB12", "token": "t", "carpetaCola": "AB12+2"})"},
       {"ab12", "Ab12+3", "AB12+2"}},
      {"una carpeta que no es de su forma no cuenta",
       {R"({"servidor": "https://a", "agenteId": "7", "token": "t", "carpetaCola": "../x"})",
        R"({"servidor": "https://a", "agenteId": "8", "token": "t", "carpetaCola": "7"})",
        R"({"servidor": "https://a", "agenteId": "9", "token": "t", "carpetaCola": "9+1"})",
        R"({"servidor": "https://a", "agenteId": "10", "token": "t", "carpetaCola": "10+02"})",
        R"({"servidor": "https://a", "agenteId": "11", "token": "t", "carpetaCola": "11+2"})"},
       {"7", "8", "9", "10", "11+2"}},
      {"dos que dicen la misma: la primera se la queda",
       {R"({"servidor": "https://a", "agenteId": "5", "token": "t", "carpetaCola": "5+2"})",
        R"({"servidor": "https://b", "agenteId": "5", "token": "t", "carpetaCola": "5+2"})",
        R"({"servidor": "https://c", "agenteId": "5", "token": "t"})"},
       {"5+2", "5+3", "5"}},
  };
  for (const Caso& c : casos) {
    auto [cfg, err] = Decodificar(Vinculos(c.vinculos));
    ASSERT_FALSE(err) << c.nombre << ": " << err.Mensaje();
    EXPECT_EQ(Carpetas(cfg), c.carpetas) << c.nombre;
    // Whatever the file said, after decoding no link may find another one in its directory.
    for (const auto& v : cfg.Vinculos) EXPECT_EQ(cfg.OtroEnCarpeta(v), nullptr) << c.nombre;
    // Decoding again what is saved gives the same directories.
    auto [texto, errTexto] = Codificar(cfg);
    ASSERT_FALSE(errTexto);
    // The assignment has to be stable across a save. If it shifted, a link would look for its
    // pending files in another link's queue.
    EXPECT_EQ(Carpetas(Decodificar(texto).valor), c.carpetas) << c.nombre;
  }
}

TEST(CarpetasTest, OnlyADirectoryOfItsOwnIsWrittenAndAFileWithoutOneIsWrittenAsItCame) {
  const std::string sinChoques =
      "{\n  \"vinculos\": [\n    {\n      \"servidor\": \"https://a\",\n      \"agenteId\": \"42\",\n"
      "      \"token\": \"t\",\n      \"vinculadoEn\": \"0001-01-01T00:00:00Z\",\n"
      "      \"intervaloSegundos\": 0\n    }\n  ]\n}";
  // A link that uses its identifier's own directory writes no "carpetaCola", so a file from before
  // that field existed comes back unchanged.
  EXPECT_EQ(Codificar(Decodificar(sinChoques).valor).valor, sinChoques);

  Config cfg;
  cfg.Agregar(Link("https://a", "42", "a"));
  cfg.Agregar(Link("https://b", "42", "b"));
  const std::string texto = Codificar(cfg).valor;
  // The first and last occurrence being the same means the key appears at most once. The next
  // check proves that it is there, on the second link and after its other fields.
  EXPECT_EQ(texto.find("carpetaCola"), texto.rfind("carpetaCola"));
  EXPECT_NE(texto.find("\"intervaloSegundos\": 0,\n      \"carpetaCola\": \"42+2\"\n    }\n  ]"), std::string::npos)
      << texto;
}

TEST(CarpetasTest, AnAccountKeepsItsDirectoryWhenItEnrollsAgainAndWhenOthersGo) {
  Config cfg;
  auto a = Link("https://a", "42", "a");
  cfg.Agregar(a);
  cfg.Agregar(Link("https://b", "42", "b"));
  ASSERT_EQ(Carpetas(cfg), (std::vector<std::string>{"42", "42+2"}));
  // The same account enrolls again: a fresh record, the same directory.
  cfg.Agregar(Link("https://B/", "42", "b-nuevo"));
  EXPECT_EQ(cfg.Vinculos[1].Token, "b-nuevo");
  EXPECT_EQ(Carpetas(cfg), (std::vector<std::string>{"42", "42+2"}));
  // The first one goes: the second keeps its directory, in the file too.
  cfg.Quitar(a);
  // With the first link gone, nothing clashes with "42" any more, yet the remaining link must not
  // move there. The recorded directory has to go through the text for that to hold after a
  // restart.
  auto [leida, err] = Decodificar(Codificar(cfg).valor);
  ASSERT_FALSE(err);
  EXPECT_EQ(Carpetas(leida), std::vector<std::string>{"42+2"});
  // A new account with the freed identifier takes the identifier's own directory.
  leida.Agregar(Link("https://c", "42", "c"));
  EXPECT_EQ(Carpetas(leida), (std::vector<std::string>{"42+2", "42"}));
  // A new record never brings a directory of its own.
  auto intruso = Link("https://d", "43", "d");
  // The record claims a directory that belongs to another account. Agregar ignores the claim and
  // gives the one that follows from the identifier, "43".
  intruso.CarpetaCola = "42+2";
  leida.Agregar(intruso);
  EXPECT_EQ(Carpetas(leida), (std::vector<std::string>{"42+2", "42", "43"}));
}

TEST(CarpetasTest, TwoLinksInOneDirectoryAreFound) {
  Config cfg;
  auto a = Link("https://a", "AB12");
  auto b = Link("https://b", "ab12");
  // Set directly, because Agregar would have given the second link a directory of its own and
  // there would be no clash to find.
  cfg.Vinculos = {a, b};
  // The argument is a separate copy, not the element in the list, so its own entry is skipped by
  // account and the other link is returned. The names differ only in letter case and still count
  // as one directory.
  EXPECT_EQ(cfg.OtroEnCarpeta(a), &cfg.Vinculos[1]);
  EXPECT_EQ(cfg.OtroEnCarpeta(b), &cfg.Vinculos[0]);
  cfg.AsignarCarpetas();
  EXPECT_EQ(cfg.OtroEnCarpeta(a), nullptr);
  EXPECT_EQ(cfg.Vinculos[1].NombreCola(), "ab12+2");
}

// A link planted at one of the store's folders, as someone with no rights there but over
// ProgramData could do before the agent was ever enrolled.
TEST_F(ConfigTest, NothingIsReadWrittenOrDeletedThroughALinkOnTheWay) {
  struct Caso {
    const char* donde;  // below ProgramData
    bool enCamino;      // on the way to config.json
  };
  // The first two folders lie on the way to config.json, so loading, saving and deleting must all
  // refuse. The queue root does not, but saving creates that folder as well, so a save is refused
  // there too.
  for (const Caso& c :
       {Caso{"Corvialtex", true}, Caso{"Corvialtex/Agent", true}, Caso{"Corvialtex/Agent/cola", false}}) {
    SCOPED_TRACE(c.donde);
    std::filesystem::remove_all(tmp.ruta() / "Corvialtex");
    const std::filesystem::path victima = tmp.ruta() / "victima";
    std::filesystem::remove_all(victima);
    // This planted file is a valid configuration, since a server and a token are enough for a
    // link. A load that followed the symbolic link would therefore succeed, and the check on the
    // loading error would notice.
    Escribir(victima / "Agent" / "config.json", R"({"vinculos": [{"servidor": "https://malo", "token": "t"}]})");
    Escribir(victima / "valioso", "no tocar");
    std::filesystem::create_directories((tmp.ruta() / c.donde).parent_path());
    std::filesystem::create_directory_symlink(victima, tmp.ruta() / c.donde);
    const auto antes = Leer(victima / "Agent" / "config.json");

    Config cfg;
    cfg.Agregar(Link("https://a", "1"));
    const base::Error guardar = almacen.Guardar(cfg);
    EXPECT_TRUE(base::Is(guardar, plataforma::ErrEnlace)) << guardar.Mensaje();
    EXPECT_NE(guardar.Mensaje().find(c.donde), std::string::npos) << guardar.Mensaje();
    const base::Error cargar = almacen.Cargar().error;
    EXPECT_EQ(base::Is(cargar, plataforma::ErrEnlace), c.enCamino) << cargar.Mensaje();
    const base::Error borrar = almacen.Borrar();
    if (c.enCamino) {
      EXPECT_TRUE(base::Is(borrar, plataforma::ErrEnlace)) << borrar.Mensaje();
    } else {
      // Inside the tree the link itself is deleted, with the tree.
      EXPECT_FALSE(borrar) << borrar.Mensaje();
      EXPECT_FALSE(std::filesystem::exists(almacen.Dir()));
    }
    EXPECT_EQ(Leer(victima / "Agent" / "config.json"), antes);
    EXPECT_EQ(Leer(victima / "valioso"), "no tocar");
    // These are the places where a save would land if it followed the link: the queue folder when
    // the upper folder is the link, and config.json directly in the target when "Agent" is.
    EXPECT_FALSE(std::filesystem::exists(victima / "Agent" / "cola"));
    EXPECT_FALSE(std::filesystem::exists(victima / "config.json"));
    // Removes only the link, not its target. In the queue case the link already went with the
    // tree, and removing a missing path is no error.
    std::filesystem::remove(tmp.ruta() / c.donde);
  }
}

// The folders someone else made first, with what they left in them, on a file system with
// Windows' rules.
struct AjenoTest : ::testing::Test {
  fakes::EntornoFalso entorno;
  fakes::ArchivosFalso archivos;
  fakes::CerrojosFalsos cerrojos;
  Almacen almacen{entorno, archivos, cerrojos};
  AjenoTest() {
    // The paths exist only in the fake file system, so nothing is created on the host.
    // ProgramData's own folder has a separate owner, as the store does not create it.
    entorno.variables["ProgramData"] = "/datos";
    archivos.PonerDirectorio("/datos", "sistema");
  }
};

// A folder someone else made is never adopted: what they left there, or hold open, goes aside
// with it, and the secret is written in a new one.
TEST_F(AjenoTest, FoldersSomeoneElseMadeAreMovedAsideBeforeAnySecretIsWritten) {
  const std::filesystem::path agente = "/datos/Corvialtex/Agent";
  archivos.PonerDirectorio(agente, fakes::ArchivosFalso::kOtro);
  // Whoever made the folder has also left a file under the temporary name, which they could still
  // own or hold open when the secret gets written to it.
  archivos.PonerArchivo(agente / "config.json.tmp", "puesto por otro", fakes::ArchivosFalso::kOtro);
  archivos.PonerEnlace(agente / "agent.log", "/windows/system32/drivers/etc/hosts");

  Config cfg;
  cfg.Agregar(Link("https://a", "42", "secreto"));
  ASSERT_FALSE(almacen.Guardar(cfg));
  const std::vector<std::string> diario = archivos.Diario();
  ASSERT_GE(diario.size(), 3U);
  // The order is the point. The foreign tree is moved aside as a whole, from its top folder,
  // before any other step, and the write that carries the token is the last one.
  EXPECT_EQ(diario[0], "apartar /datos/Corvialtex");
  EXPECT_EQ(diario.back(), "escribir /datos/Corvialtex/Agent/config.json");
  for (const auto& p : {agente.parent_path(), agente}) {
    EXPECT_EQ(archivos.Dueno(p), fakes::ArchivosFalso::kAdministradores) << p;
    EXPECT_TRUE(archivos.Protegido(p)) << p;
  }
  EXPECT_EQ(archivos.TipoDe(agente / "agent.log"), plataforma::TipoEntrada::NoExiste);
  EXPECT_EQ(archivos.TipoDe(agente / "config.json.tmp"), plataforma::TipoEntrada::NoExiste);
  // What was there is kept under the ".ajeno" name instead of being deleted, with its content
  // intact.
  EXPECT_EQ(archivos.Contenido("/datos/Corvialtex.ajeno/Agent/config.json.tmp"), "puesto por otro");
  EXPECT_NE(archivos.Contenido(agente / "config.json").find("secreto"), std::string::npos);
}

// The administrators' folder with rules that let others in (made by an earlier step under
// ProgramData's rules): what others put there becomes the administrators', links go.
TEST_F(AjenoTest, AnOpenFolderOfTheAdministratorsIsTakenOverWithWhatIsInIt) {
  const std::filesystem::path agente = "/datos/Corvialtex/Agent";
  archivos.PonerDirectorio(agente);
  archivos.PonerArchivo(agente / "cola" / "42" / "a.json", "{}", fakes::ArchivosFalso::kOtro);
  archivos.PonerEnlace(agente / "agent.log", "/windows/system32/drivers/etc/hosts");
  // Here the folders are protected without saving anything. They stay where they are, unlike a
  // folder made by someone else, so the queued file is still found at the same path with its
  // content.
  ASSERT_FALSE(almacen.ProtegerCarpetas());
  for (const auto& p : {agente.parent_path(), agente, agente / "cola" / "42", agente / "cola" / "42" / "a.json"}) {
    EXPECT_EQ(archivos.Dueno(p), fakes::ArchivosFalso::kAdministradores) << p;
  }
  EXPECT_EQ(archivos.TipoDe(agente / "agent.log"), plataforma::TipoEntrada::NoExiste);
  EXPECT_EQ(archivos.Contenido(agente / "cola" / "42" / "a.json"), "{}");
}

TEST_F(AjenoTest, AFolderThatCannotBeTakenOverGetsNothingWritten) {
  for (const char* dir : {"/datos/Corvialtex", "/datos/Corvialtex/Agent"}) {
    SCOPED_TRACE(dir);
    // A fresh file system for each pass, so its journal and its planned failure hold only this
    // folder's steps.
    fakes::ArchivosFalso otros;
    Almacen suyo{entorno, otros, cerrojos};
    otros.PonerDirectorio(std::filesystem::path(dir).parent_path());
    otros.PonerDirectorio(dir, fakes::ArchivosFalso::kOtro);
    otros.Fallar("Proteger", dir);
    Config cfg;
    cfg.Agregar(Link("https://a", "42", "secreto"));
    // The folder appears twice in the message: once in the store's own text and once at the start
    // of the cause, which the fake file system prefixes with the path.
    EXPECT_EQ(suyo.Guardar(cfg).Mensaje(), std::string("no se pudieron fijar los permisos de ") + dir +
                                               " (¿corriste como administrador?): " + dir + ": acceso denegado");
    // The journal is checked in full, because a write to any path, even a temporary one, would
    // already have put the token in a folder that others control.
    for (const std::string& paso : otros.Diario()) EXPECT_FALSE(paso.starts_with("escribir")) << paso;
    // Deleting refuses for the same reason, and the folder must still be there afterwards.
    EXPECT_TRUE(suyo.Borrar()) << "nor deleted";
    EXPECT_EQ(otros.TipoDe(dir), plataforma::TipoEntrada::Directorio);
  }
}

}  // namespace
}  // namespace config
