/*
 * Turns config.json into a Config and back, keeps the list of links consistent and carries out the
 * store's operations on the disk. Reading goes through SinEnlaces and the file's bytes to
 * Decodificar, which drops incomplete links and ends in AsignarCarpetas. Writing goes through
 * conCerrojo, crearCamino and Codificar to EscribirAtomico. Cambiar does both in one hold of the
 * lock, so the copy it edits is the one it replaces. Agregar and Decodificar both reassign the
 * queue directories, whose names are compared folded, so that a list coming from either has no two
 * links in one directory.
 */
#include "config/config.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "base/formato.h"
#include "base/json.h"
#include "base/json_leer.h"
#include "base/ruta.h"
#include "base/texto.h"

namespace config {

const base::Error& ErrNoVinculado = base::Centinela("el agente no está vinculado: corre `corvialtex-agent enroll`");

std::string Vinculo::Nombre() const {
  // Both come from the server: never shown as they are.
  if (!Empresa.empty()) return base::NombreMostrable(Empresa);
  return "servicio técnico " + base::NombreMostrable(AgenteID);
}

std::int64_t Vinculo::Intervalo() const {
  if (IntervaloSegundos == 0) return 900;
  // Only an exact 0 counts as unset. Anything else under 60, negative values included, is raised
  // to 60: 30 gives 60, and 61 stays 61.
  if (IntervaloSegundos < 60) return 60;
  return IntervaloSegundos;
}

namespace {

// Fills v field by field and stops at the first error, which may leave v half filled; Decodificar
// then discards it.
base::Error leerVinculo(const base::json::Documento& doc, const base::Json& j, Vinculo& v) {
  if (!j.is_object()) return doc.ErrorTipo("vinculos", "una lista de objetos", j);
  if (auto e = doc.LeerTexto(j, "servidor", v.Servidor)) return e;
  if (auto e = doc.LeerTexto(j, "agenteId", v.AgenteID)) return e;
  if (auto e = doc.LeerTexto(j, "token", v.Token)) return e;
  if (auto e = doc.LeerTexto(j, "empresa", v.Empresa)) return e;
  std::string momento;
  if (auto e = doc.LeerTexto(j, "vinculadoEn", momento)) return e;
  if (!momento.empty()) {
    const base::Json& valor = *base::json::Campo(j, "vinculadoEn");
    // The reader's own error would quote the text.
    auto [instante, err] = base::ParsearRFC3339(momento);
    if (err) return doc.Falla(valor, "el campo \"vinculadoEn\" no es un instante RFC 3339");
    // In UTC a numeric offset may carry it past the years that the file can hold.
    const std::int64_t anio = base::CivilDesdeUnix(instante.unix).anio;
    // For example, 9999-12-31T23:30:00-01:00 is 10000-01-01T00:30:00 in UTC, and RFC 3339 has no
    // way to write a five-digit year.
    if (anio < 0 || anio > 9999) return doc.Falla(valor, "el campo \"vinculadoEn\" está fuera de rango");
    v.VinculadoEn = instante;
  }
  if (auto e = doc.LeerEntero(j, "intervaloSegundos", v.IntervaloSegundos)) return e;
  if (auto e = doc.LeerBool(j, "continuo", v.Continuo)) return e;
  if (auto e = doc.LeerBoolOpcional(j, "soporteRemoto", v.SoporteRemoto)) return e;
  return doc.LeerTexto(j, "carpetaCola", v.CarpetaCola);
}

// An empty AgenteID does not make a link incomplete: NombreDirCola still has a name for it, a bare
// "~".
bool completo(const Vinculo& v) { return !v.Token.empty() && !v.Servidor.empty(); }

}  // namespace

bool MismaCuenta(const Vinculo& a, const Vinculo& b) {
  // The identifier is compared byte for byte, so "AB12" and "ab12" are two accounts, and
  // AsignarCarpetas has to keep their directories apart.
  return a.AgenteID == b.AgenteID &&
         base::IgualSinMayusculas(base::SinBarrasFinales(a.Servidor), base::SinBarrasFinales(b.Servidor));
}

void Config::Agregar(Vinculo nuevo) {
  // From here on, a list that becomes empty again is written as [] and not as null.
  listaNula = false;
  if (Vinculo* mismo = Buscar(nuevo)) {
    // The account's queue stays where it is, whatever the new record says.
    nuevo.CarpetaCola = mismo->CarpetaCola;
    *mismo = std::move(nuevo);
  } else {
    // A new account starts without a CarpetaCola, even if the caller filled one in; it gets one
    // below only if its own name is taken.
    nuevo.CarpetaCola.clear();
    Vinculos.push_back(std::move(nuevo));
  }
  // A new link stands last in the list, so in a clash it is the one that takes a numbered name,
  // and the links already there keep their directories.
  AsignarCarpetas();
}

void Config::Quitar(const Vinculo& cuenta) {
  // A copy: cuenta may be one of the links that are moved about as others go.
  Vinculo quitado;
  quitado.AgenteID = cuenta.AgenteID;
  quitado.Servidor = cuenta.Servidor;
  // MismaCuenta looks at just the two fields copied above. listaNula is left alone, so a list that
  // had links and loses them here is written as [].
  std::erase_if(Vinculos, [&quitado](const Vinculo& v) { return MismaCuenta(v, quitado); });
}

namespace {

// The account's link in a list, or none; const or not as the list is.
template <class Lista>
auto buscarEn(Lista& vinculos, const Vinculo& cuenta) -> decltype(&vinculos.front()) {
  // The return type is deduced from &front() without calling it, so an empty list is allowed:
  // find_if gives end() and the result is nullptr.
  const auto it =
      std::find_if(vinculos.begin(), vinculos.end(), [&cuenta](const Vinculo& v) { return MismaCuenta(v, cuenta); });
  return it == vinculos.end() ? nullptr : &*it;
}

}  // namespace

// The pointer goes into Vinculos, so it must not be used once a link has been added or removed.
Vinculo* Config::Buscar(const Vinculo& cuenta) { return buscarEn(Vinculos, cuenta); }
const Vinculo* Config::Buscar(const Vinculo& cuenta) const { return buscarEn(Vinculos, cuenta); }

int Config::ConSoporte() const {
  return static_cast<int>(
      std::count_if(Vinculos.begin(), Vinculos.end(), [](const Vinculo& v) { return v.SoporteAutorizado(); }));
}

base::Resultado<Config> Decodificar(std::string_view contenido) {
  auto [doc, err] = base::json::ParsearDocumento(contenido);
  if (err) return {{}, err};
  const base::Json& j = doc.Raiz();
  Config cfg;
  // A file that holds just null reads as a new configuration, not as a damaged one.
  if (j.is_null()) return {std::move(cfg), {}};
  if (!j.is_object()) return {{}, doc.ErrorTipo("(raíz)", "un objeto", j)};
  if (auto e = doc.LeerBool(j, "rustdeskPropio", cfg.RustDeskPropio)) return {{}, e};

  if (const base::Json* lista = base::json::Campo(j, "vinculos"); lista != nullptr) {
    if (!lista->is_array()) return {{}, doc.ErrorTipo("vinculos", "una lista", *lista)};
    // Set for an empty list too, so that a [] read from the file is written back as [].
    cfg.listaNula = false;
    for (const base::Json& entrada : *lista) {
      if (entrada.is_null()) continue;  // dropped, as an incomplete link is
      Vinculo v;
      // A malformed entry fails the whole file, unlike an incomplete one. If it were skipped, the
      // next Cambiar would write the file without it and the link would be lost.
      if (auto e = leerVinculo(doc, entrada, v)) return {{}, e};
      cfg.Vinculos.push_back(std::move(v));
    }
  } else {
    // The single-link file of earlier versions.
    Vinculo viejo;
    bool revocado = false;
    if (auto e = doc.LeerTexto(j, "servidor", viejo.Servidor)) return {{}, e};
    if (auto e = doc.LeerTexto(j, "agenteId", viejo.AgenteID)) return {{}, e};
    if (auto e = doc.LeerTexto(j, "token", viejo.Token)) return {{}, e};
    if (auto e = doc.LeerEntero(j, "intervaloSegundos", viejo.IntervaloSegundos)) return {{}, e};
    if (auto e = doc.LeerBool(j, "continuo", viejo.Continuo)) return {{}, e};
    if (auto e = doc.LeerBool(j, "revocado", revocado)) return {{}, e};
    // A revoked or incomplete single link leaves the list empty and listaNula true, which
    // Codificar writes as null.
    if (!viejo.Token.empty() && !viejo.Servidor.empty() && !revocado) {
      cfg.Vinculos.push_back(std::move(viejo));
      cfg.listaNula = false;
    }
  }
  // Done before the directories are assigned, so that a dropped link does not hold a name against
  // one that stays.
  std::erase_if(cfg.Vinculos, [](const auto& v) { return !completo(v); });
  cfg.AsignarCarpetas();
  return {std::move(cfg), {}};
}

base::Resultado<std::string> Codificar(const Config& cfg) {
  base::Json raiz = base::Json::object();
  // Both conditions are needed: Vinculos is public and can be filled without Agregar, which leaves
  // listaNula true, and those links must still be written.
  if (cfg.Vinculos.empty() && cfg.listaNula) {
    raiz["vinculos"] = nullptr;
  } else {
    base::Json lista = base::Json::array();
    for (const Vinculo& v : cfg.Vinculos) {
      base::Json o = base::Json::object();
      o["servidor"] = v.Servidor;
      o["agenteId"] = v.AgenteID;
      o["token"] = v.Token;
      if (!v.Empresa.empty()) o["empresa"] = v.Empresa;
      o["vinculadoEn"] = base::FormatearRFC3339(v.VinculadoEn);
      o["intervaloSegundos"] = v.IntervaloSegundos;
      if (v.Continuo) o["continuo"] = true;
      // Written whenever there is an answer, false included, so that a refusal is not read back as
      // never asked.
      if (v.SoporteRemoto.has_value()) o["soporteRemoto"] = *v.SoporteRemoto;
      if (!v.CarpetaCola.empty()) o["carpetaCola"] = v.CarpetaCola;
      lista.push_back(std::move(o));
    }
    raiz["vinculos"] = std::move(lista);
  }
  if (cfg.RustDeskPropio) raiz["rustdeskPropio"] = true;
  return base::CodificarJSON(raiz, base::EstiloJSON::Indentado);
}

namespace {

// Tells whether an identifier can serve as a directory name just as it is. NombreDirCola encodes
// the ones refused here, so refusing too much costs a readable name, while accepting too much
// could lead to another directory.
bool llano(std::string_view id) {
  // This rules out "." and "..", and also names such as "a.", which Windows would open as "a"
  // because it drops a final dot.
  if (id.empty() || id.front() == '.' || id.back() == '.') return false;
  for (const char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  // Names Windows keeps for devices, whatever the letter case and the extension.
  std::string raiz(id.substr(0, id.find('.')));
  // Just the part before the first dot is compared: "NUL.txt.1" becomes "nul" and is refused,
  // while "console" passes.
  for (char& c : raiz) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  static constexpr std::string_view kReservados[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(std::begin(kReservados), std::end(kReservados), raiz) != std::end(kReservados)) return false;
  // Covers com0 to com9 and lpt0 to lpt9. "com10" has five characters, so it passes.
  if (raiz.size() == 4 && (raiz.starts_with("com") || raiz.starts_with("lpt")) && raiz[3] >= '0' && raiz[3] <= '9') {
    return false;
  }
  return true;
}

}  // namespace

// "42" stays "42", while "a/b" becomes "~612f62". No plain name contains "~", and each byte takes
// exactly two digits, so two identifiers cannot end in the same spelling.
std::string NombreDirCola(std::string_view agenteID) {
  if (llano(agenteID)) return std::string(agenteID);
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string nombre = "~";
  for (const char c : agenteID) {
    // Where char is signed, a byte from 0x80 up is negative and would index outside kHex; as
    // unsigned char, 0xC3 gives "c3".
    const auto b = static_cast<unsigned char>(c);
    nombre.push_back(kHex[b >> 4U]);
    nombre.push_back(kHex[b & 0xFU]);
  }
  return nombre;
}

namespace {

// Queue directory names are ASCII (plain identifiers, "~" and hexadecimal, "+" and digits), so
// folding ASCII letters is how Windows compares them.
// The name a link gets when its own is taken: its own, "+" and a number from 2. No identifier's
// own name has a "+", and none of these has the shape of a short 8.3 name ("ABCDEF~1"), which
// Windows could resolve to another directory.
std::string numerada(const Vinculo& v, int n) { return NombreDirCola(v.AgenteID) + "+" + std::to_string(n); }

// A CarpetaCola read from a file counts only when it has that shape for this identifier: a
// hand-made name cannot point a link at another link's directory or out of the queue root.
bool carpetaValida(const Vinculo& v) {
  // For the identifier "42" the prefix is "42+", so "42+2" and "42+17" are accepted, and "42+",
  // "42+1", "42+02" and "43+2" are not.
  const std::string propio = NombreDirCola(v.AgenteID) + "+";
  const std::string_view c = v.CarpetaCola;
  if (!c.starts_with(propio)) return false;
  const std::string_view numero = c.substr(propio.size());
  // A leading zero would give one number several spellings, and nine digits stay within the int
  // that numerada takes.
  if (numero.empty() || numero.size() > 9 || numero.front() == '0') return false;
  if (!std::all_of(numero.begin(), numero.end(), [](char d) { return d >= '0' && d <= '9'; })) return false;
  return numero != "1";
}

}  // namespace

std::string Vinculo::NombreCola() const { return CarpetaCola.empty() ? NombreDirCola(AgenteID) : CarpetaCola; }

// Works in two passes, so that each link can claim the name it has before any number is handed
// out. With "AB12", "ab12" and "Ab12" in that order, the first keeps "AB12", the second gets
// "ab12+2" and the third "Ab12+3", because "Ab12+2" folds to a name already taken.
void Config::AsignarCarpetas() {
  std::set<std::string> tomadas;
  std::vector<Vinculo*> sinCarpeta;
  for (Vinculo& v : Vinculos) {
    // Cleared before the link claims a name, so that NombreCola falls back on the identifier's
    // own.
    if (!v.CarpetaCola.empty() && !carpetaValida(v)) v.CarpetaCola.clear();
    if (tomadas.insert(base::Plegar(v.NombreCola())).second) continue;
    v.CarpetaCola.clear();
    // The pointers stay good because neither pass adds or removes links.
    sinCarpeta.push_back(&v);
  }
  for (Vinculo* v : sinCarpeta) {
    // The search ends because the set is finite and each n gives a different name.
    for (int n = 2;; ++n) {
      if (tomadas.insert(base::Plegar(numerada(*v, n))).second) {
        v->CarpetaCola = numerada(*v, n);
        break;
      }
    }
  }
}

const Vinculo* Config::OtroEnCarpeta(const Vinculo& v) const {
  const std::string propia = base::Plegar(v.NombreCola());
  for (const Vinculo& otro : Vinculos) {
    // v may be a copy and not an element of the list, so the link itself is recognised by its
    // account, not by its address.
    if (!MismaCuenta(otro, v) && base::Plegar(otro.NombreCola()) == propia) return &otro;
  }
  return nullptr;
}

std::filesystem::path Almacen::Dir() const {
  return plataforma::CarpetaDe(entorno_, "ProgramData", "C:\\ProgramData", {"Corvialtex", "Agent"});
}

std::filesystem::path Almacen::Ruta() const { return Dir() / "config.json"; }

std::filesystem::path Almacen::DirColaRaiz() const { return Dir() / "cola"; }

std::filesystem::path Almacen::DirCola(const Vinculo& v) const {
  return DirColaRaiz() / base::RutaDeUtf8(v.NombreCola());
}

base::Resultado<Config> Almacen::Cargar() const {
  const std::filesystem::path archivo = Ruta();
  // Checked before the file is opened, so that a link on the way gives an error instead of another
  // file's contents.
  if (base::Error e = SinEnlaces(archivo)) return {{}, e};
  auto [contenido, errLeer] = archivos_.Leer(archivo);
  if (base::Is(errLeer, plataforma::ErrNoExiste)) return {Config{}, ErrNoVinculado};
  if (errLeer) return {{}, errLeer};
  auto [cfg, err] = Decodificar(contenido);
  if (err) return {{}, base::Errorf("config dañada (%s): %w", base::Utf8DeRuta(archivo), err)};
  // The decoded configuration is returned, not a fresh one, so RustDeskPropio and listaNula
  // survive when Cambiar writes it back.
  if (cfg.Vinculos.empty()) return {std::move(cfg), ErrNoVinculado};
  return {std::move(cfg), {}};
}

base::Error Almacen::SinEnlaces(const std::filesystem::path& ruta) const {
  const std::filesystem::path padre = Dir().parent_path();
  // Relative to the folder above the agent's two, which is itself not tested: for config.json the
  // parts are Corvialtex, Agent and config.json. ruta must lie below that folder, or the relative
  // path would not lead down to it.
  const std::filesystem::path relativa = ruta.lexically_relative(padre.parent_path());
  std::filesystem::path actual = padre.parent_path();
  for (const auto& parte : relativa) {
    actual /= parte;
    auto [tipo, err] = archivos_.Tipo(actual);
    if (err) return err;
    if (tipo == plataforma::TipoEntrada::NoExiste) return {};
    if (tipo == plataforma::TipoEntrada::Enlace)
      return base::Errorf("%s: %w", base::Utf8DeRuta(actual), plataforma::ErrEnlace);
  }
  return {};
}

// tomar decides about agent folders that already exist: with true both go through
// ProtegerDirectorio, with false an existing directory is left as it is.
base::Error Almacen::crearCamino(const std::filesystem::path& dir, bool tomar) const {
  const std::filesystem::path datos = Dir();
  const std::filesystem::path padre = datos.parent_path();
  // Above the agent's own folders only what is missing is made (ProgramData is the system's).
  std::vector<std::filesystem::path> faltan;
  // Climbs until something exists; the second condition stops it at the root, which is its own
  // parent.
  for (std::filesystem::path p = padre.parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    auto [tipo, err] = archivos_.Tipo(p);
    if (err) return err;
    if (tipo != plataforma::TipoEntrada::NoExiste) break;
    faltan.push_back(p);
  }
  // faltan goes from the deepest folder upwards, so it is walked backwards to make parents first.
  for (auto it = faltan.rbegin(); it != faltan.rend(); ++it) {
    if (base::Error e = archivos_.CrearDirectorio(*it)) return e;
  }
  // The parent comes first, since whoever can change it could replace datos after it had been
  // protected.
  for (const std::filesystem::path& propio : {padre, datos}) {
    if (!tomar) {
      auto [tipo, err] = archivos_.Tipo(propio);
      if (err) return err;
      if (tipo == plataforma::TipoEntrada::Enlace)
        return base::Errorf("%s: %w", base::Utf8DeRuta(propio), plataforma::ErrEnlace);
      if (tipo == plataforma::TipoEntrada::Directorio) continue;
    }
    if (base::Error e = archivos_.ProtegerDirectorio(propio, kSddlDatos)) {
      // A link is reported as it is, because the message below would wrongly send the user after
      // permissions.
      if (base::Is(e, plataforma::ErrEnlace)) return e;
      return base::Errorf("no se pudieron fijar los permisos de %s (¿corriste como administrador?): %w",
                          base::Utf8DeRuta(propio), e);
    }
  }
  std::filesystem::path actual = datos;
  for (const auto& parte : dir.lexically_relative(datos)) {
    // When dir is datos itself, as in ProtegerCarpetas, the relative path is "." and nothing more
    // is made.
    if (parte == ".") continue;
    actual /= parte;
    if (base::Error e = archivos_.CrearDirectorio(actual)) return e;
  }
  return {};
}

base::Error Almacen::CrearCamino(const std::filesystem::path& dir) const { return crearCamino(dir, false); }

base::Error Almacen::ProtegerCarpetas() const { return crearCamino(Dir(), true); }

base::Error Almacen::asegurarDir() const { return crearCamino(DirColaRaiz(), true); }

// Takes no lock itself: it must run inside conCerrojo, as it does from Cambiar and Guardar.
base::Error Almacen::escribir(const Config& cfg) const {
  if (base::Error e = asegurarDir()) return e;
  auto [texto, err] = Codificar(cfg);
  if (err) return err;
  return archivos_.EscribirAtomico(Ruta(), texto);
}

base::Error Almacen::conCerrojo(const std::function<base::Error()>& paso) const {
  // tomado is not used again, but it must stay in scope until paso has returned, since it stands
  // for the hold of the lock.
  auto [tomado, err] = cerrojos_.Tomar(kCerrojoConfig, kEsperaCerrojo);
  if (base::Is(err, plataforma::ErrCerrojoOcupado)) {
    return base::Errorf(
        "otro proceso del agente está cambiando la configuración; se esperaron %d s y no se cambió nada: %w",
        kEsperaCerrojo.count(), err);
  }
  if (err) return base::Errorf("configuración: %w", err);
  return paso();
}

base::Error Almacen::Cambiar(const Cambio& cambio) const {
  return conCerrojo([&]() -> base::Error {
    auto [cfg, err] = Cargar();
    // ErrNoVinculado comes with a usable configuration, so the first link can be added. After any
    // other error, writing would replace a file whose contents were not understood.
    if (err && !base::Is(err, ErrNoVinculado)) return err;
    if (!cambio(cfg)) return {};
    return escribir(cfg);
  });
}

base::Error Almacen::Guardar(const Config& cfg) const {
  return conCerrojo([&] { return escribir(cfg); });
}

base::Error Almacen::Borrar() const {
  return conCerrojo([this] { return borrar(); });
}

base::Error Almacen::borrar() const {
  const std::filesystem::path dir = Dir();
  if (base::Error e = SinEnlaces(dir)) return e;
  for (const std::filesystem::path& propio : {dir.parent_path(), dir}) {
    auto [tipo, err] = archivos_.Tipo(propio);
    if (err) return err;
    // Nothing is left to delete then, and going on would have ProtegerDirectorio make the missing
    // folder.
    if (tipo == plataforma::TipoEntrada::NoExiste) return {};
    // Taken over first, so that nobody else can change the tree while it is being deleted.
    if (base::Error e = archivos_.ProtegerDirectorio(propio, kSddlDatos)) {
      return base::Errorf("borrar %s: %w", base::Utf8DeRuta(dir), e);
    }
  }
  // Only dir is deleted; its parent stays, with the access rules just set.
  return plataforma::BorrarArbol(archivos_, dir);
}

}  // namespace config
