/*
 * Keeps a file tree in one map from resolved path to node, and answers the plataforma::Archivos
 * operations from it. A test stages entries with the Poner methods and faults with Fallar, runs
 * the code under test, then looks at nodes and journal through the const getters. Paths are turned
 * into keys by Clave, so links and letter case are settled before a lookup. Contents sit behind
 * shared pointers, which lets second names, open files and held files see the same bytes. One
 * non-recursive mutex guards the state: public methods take it, and the private helpers that read
 * the maps expect it to be held already.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/formato.h"
#include "base/texto.h"
#include "plataforma/archivos.h"

namespace fakes {

// An in-memory file system with Windows' rules, for what a test cannot make on the host: names
// that ignore letter case, directories someone else made first, links anywhere, and failures
// at chosen places. Links on the way of a path are followed, as the real systems do; the
// operations never follow the last part. Taking over a directory that belonged to someone else
// takes everything below it and deletes the links there, as the Windows implementation does.
class ArchivosFalso final : public plataforma::Archivos {
 public:
  // With the default, "/Datos/A.txt" and "/datos/a.TXT" share one key; with true they are two
  // entries.
  explicit ArchivosFalso(bool distingueMayusculas = false) : distingue_(distingueMayusculas) {}

  // Who made a staged entry: this process, or another user.
  static constexpr const char* kPropio = "propio";
  // ProtegerDirectorio moves a directory with this owner aside instead of taking it over.
  static constexpr const char* kOtro = "otro";
  // The owner ProtegerDirectorio gives to what it creates or takes over.
  static constexpr const char* kAdministradores = "administradores";

  // Creates each missing level from the root down: "/a/b" stages "/", "/a" and "/a/b". Levels that
  // already exist keep their type and owner, so dueno applies just to the new ones.
  void PonerDirectorio(const std::filesystem::path& dir, const std::string& dueno = kPropio) {
    const std::lock_guard lock(mu_);
    std::filesystem::path actual;
    for (const auto& parte : dir.lexically_normal()) {
      actual /= parte;
      const std::string k = Clave(actual);
      // Nombre keeps the spelling given here for Listar, while the key may be folded.
      if (!nodos_.contains(k)) nodos_[k] = Nodo{plataforma::TipoEntrada::Directorio, Nombre(actual), {}, dueno};
    }
  }
  void PonerArchivo(const std::filesystem::path& archivo, std::string contenido, const std::string& dueno = kPropio) {
    // Called before locking, because PonerDirectorio takes the same mutex and it cannot be taken
    // twice. Parents created here belong to kPropio, whatever dueno says.
    PonerDirectorio(archivo.parent_path());
    const std::lock_guard lock(mu_);
    // Replaces the node with fresh contents, so a second name of an earlier file keeps the old
    // bytes.
    nodos_[Clave(archivo)] = Nodo{plataforma::TipoEntrada::Archivo, Nombre(archivo),
                                  std::make_shared<std::string>(std::move(contenido)), dueno};
  }
  // A link at enlace to destino, made by someone else.
  void PonerEnlace(const std::filesystem::path& enlace, const std::filesystem::path& destino) {
    // Makes the link's parents, not its target: a link may point at nothing.
    PonerDirectorio(enlace.parent_path());
    const std::lock_guard lock(mu_);
    Nodo n{plataforma::TipoEntrada::Enlace, Nombre(enlace), {}, kOtro};
    n.destino = destino;
    nodos_[Clave(enlace)] = std::move(n);
  }
  // A second name for an existing file: both share one contents.
  void PonerEnlaceDuro(const std::filesystem::path& nuevo, const std::filesystem::path& existente) {
    const std::lock_guard lock(mu_);
    // Throws std::out_of_range if existente has no node. The copy shares the contents pointer, but
    // owner and protection are separate from here on.
    Nodo n = nodos_.at(Clave(existente));
    n.nombre = Nombre(nuevo);
    nodos_[Clave(nuevo)] = std::move(n);
  }
  // The operation ("Tipo", "Proteger", "Crear", "Escribir", "Leer", "Listar", "Borrar",
  // "Renombrar", "CrearArchivo", "Retener", "Anexar", "Tamano") fails on that path. A failed "Escribir" leaves its
  // temporary file half written; on a file made by CrearArchivo, it fails every write.
  void Fallar(const std::string& operacion, const std::filesystem::path& ruta) {
    const std::lock_guard lock(mu_);
    // The path is resolved now, and again when the operation runs; a link staged on its way in
    // between would give another key, and the fault would not match.
    fallas_.insert(operacion + " " + Clave(ruta));
  }
  // A held file at ruta tells it is at final instead (as one reached through a link swapped in
  // on the way would).
  void DesviarRutaFinal(const std::filesystem::path& ruta, std::filesystem::path final) {
    const std::lock_guard lock(mu_);
    // Consulted by the held file's RutaFinal, not by the RutaFinal of the file system itself.
    // NoFallar leaves it in place.
    desvios_[Clave(ruta)] = std::move(final);
  }
  // Every operation works again.
  void NoFallar() {
    const std::lock_guard lock(mu_);
    fallas_.clear();
  }

  // Reads the node directly, so a fault staged for "Tipo" does not affect what the test sees.
  plataforma::TipoEntrada TipoDe(const std::filesystem::path& ruta) const {
    const std::lock_guard lock(mu_);
    auto it = nodos_.find(Clave(ruta));
    return it == nodos_.end() ? plataforma::TipoEntrada::NoExiste : it->second.tipo;
  }
  std::string Contenido(const std::filesystem::path& archivo) const {
    const std::lock_guard lock(mu_);
    auto it = nodos_.find(Clave(archivo));
    // Directories and links have no contents and give "<ninguno>", as a missing path does; an
    // empty file gives an empty string.
    return it == nodos_.end() || !it->second.contenido ? "<ninguno>" : *it->second.contenido;
  }
  std::string Dueno(const std::filesystem::path& ruta) const {
    const std::lock_guard lock(mu_);
    auto it = nodos_.find(Clave(ruta));
    return it == nodos_.end() ? "<ninguno>" : it->second.dueno;
  }
  bool Protegido(const std::filesystem::path& ruta) const {
    const std::lock_guard lock(mu_);
    auto it = nodos_.find(Clave(ruta));
    return it != nodos_.end() && it->second.protegido;
  }
  // What changed, in order: "proteger P", "crear P", "escribir P", "borrar P", "renombrar P".
  std::vector<std::string> Diario() const {
    const std::lock_guard lock(mu_);
    return diario_;
  }
  std::string SddlVisto() const {
    const std::lock_guard lock(mu_);
    return sddl_;
  }

  base::Resultado<plataforma::TipoEntrada> Tipo(const std::filesystem::path& ruta) override {
    const std::lock_guard lock(mu_);
    // A staged fault is an error, whereas a missing path is a normal answer: NoExiste with no
    // error.
    if (auto e = Falla("Tipo", ruta)) return {plataforma::TipoEntrada::NoExiste, e};
    auto it = nodos_.find(Clave(ruta));
    return {it == nodos_.end() ? plataforma::TipoEntrada::NoExiste : it->second.tipo, {}};
  }

  base::Error ProtegerDirectorio(const std::filesystem::path& dir, std::string_view sddl) override {
    const std::lock_guard lock(mu_);
    // Recorded before the fault check, so SddlVisto shows the last descriptor asked for even when
    // the call failed.
    sddl_ = std::string(sddl);
    if (auto e = Falla("Proteger", dir)) return e;
    const std::string k = Clave(dir);
    auto it = nodos_.find(k);
    if (it == nodos_.end()) {
      // Creates one level at most; a missing parent is an error.
      if (auto e = PadreExiste(dir)) return e;
      Nodo n{plataforma::TipoEntrada::Directorio, Nombre(dir), {}, kAdministradores};
      n.protegido = true;
      nodos_[k] = std::move(n);
    } else {
      // A link or a file at dir is refused here, before anything is moved or changed owner.
      if (auto e = Esperar(dir, it->second, true)) return e;
      if (it->second.dueno == kOtro) {
        // Never adopted: moved aside with what it holds, and made anew.
        const std::string aparte = k + ".ajeno";
        // Collected apart and merged after the loop, so that the map does not gain entries while
        // it is being walked.
        std::map<std::string, Nodo> movidos;
        for (auto n = nodos_.begin(); n != nodos_.end();) {
          // The slash matters: for "/datos/app" it takes "/datos/app/x" but leaves "/datos/app2"
          // alone.
          if (n->first == k || n->first.starts_with(k + "/")) {
            // Swaps the front of the key: "/datos/app/x" becomes "/datos/app.ajeno/x", and the
            // directory itself, with nothing after k, becomes "/datos/app.ajeno".
            movidos[aparte + n->first.substr(k.size())] = std::move(n->second);
            n = nodos_.erase(n);
          } else {
            ++n;
          }
        }
        // merge does not overwrite: where an entry set aside earlier has the same key, the earlier
        // one stays.
        nodos_.merge(movidos);
        Nodo nuevo{plataforma::TipoEntrada::Directorio, Nombre(dir), {}, kAdministradores};
        nuevo.protegido = true;
        nodos_[k] = std::move(nuevo);
        diario_.push_back("apartar " + dir.generic_string());
      } else if (!it->second.protegido) {
        // The administrators' with rules that let others in: what is below becomes theirs.
        it->second.dueno = kAdministradores;
        it->second.protegido = true;
        // Links go first, so the loop below marks just the files and directories that remain.
        std::erase_if(nodos_, [&k](const auto& par) {
          return par.first.starts_with(k + "/") && par.second.tipo == plataforma::TipoEntrada::Enlace;
        });
        for (auto& [clave, nodo] : nodos_) {
          if (!clave.starts_with(k + "/")) continue;
          nodo.dueno = kAdministradores;
          nodo.protegido = true;
        }
      }
    }
    // Also recorded when the directory was already protected and nothing changed; a directory
    // moved aside gives "apartar P" and then "proteger P".
    diario_.push_back("proteger " + dir.generic_string());
    return {};
  }

  base::Error CrearDirectorio(const std::filesystem::path& dir) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Crear", dir)) return e;
    auto it = nodos_.find(Clave(dir));
    // An existing directory counts as success and leaves no journal entry; a file or a link there
    // is an error.
    if (it != nodos_.end()) return Esperar(dir, it->second, true);
    if (auto e = PadreExiste(dir)) return e;
    nodos_[Clave(dir)] = Nodo{plataforma::TipoEntrada::Directorio, Nombre(dir), {}, kPropio};
    diario_.push_back("crear " + dir.generic_string());
    return {};
  }

  base::Error EscribirAtomico(const std::filesystem::path& destino, std::string_view datos) override {
    const std::lock_guard lock(mu_);
    // Checked before the temporary file is made, so a held destination leaves no trace.
    if (auto e = EnUso(destino)) return e;
    std::filesystem::path temporal = destino;
    temporal += ".tmp";
    if (auto e = PadreExiste(destino)) return e;
    if (auto it = nodos_.find(Clave(temporal)); it != nodos_.end()) {
      if (it->second.tipo == plataforma::TipoEntrada::Directorio) return Errorf(temporal, "es un directorio");
      // A leftover file or link is dropped as an entry; its contents are not written to, so
      // another name for them is unaffected.
      nodos_.erase(it);
    }
    // Noted here instead of returning at once through Falla, because the failure has to come after
    // the temporary file exists.
    const bool falla = fallas_.contains("Escribir " + Clave(destino));
    nodos_[Clave(temporal)] =
        Nodo{plataforma::TipoEntrada::Archivo, Nombre(temporal),
             std::make_shared<std::string>(datos.substr(0, falla ? datos.size() / 2 : datos.size())), kPropio};
    if (falla) return Errorf(temporal, "disco lleno");
    if (auto it = nodos_.find(Clave(destino));
        it != nodos_.end() && it->second.tipo == plataforma::TipoEntrada::Directorio) {
      // By now the temporary file is complete, and it stays behind.
      return Errorf(destino, "es un directorio");
    }
    Nodo n = std::move(nodos_[Clave(temporal)]);
    nodos_.erase(Clave(temporal));
    n.nombre = Nombre(destino);
    // The destination gets the new node whole: owner kPropio, unprotected. A link there is
    // replaced, not followed, and a second name of the old file keeps the old contents.
    nodos_[Clave(destino)] = std::move(n);
    diario_.push_back("escribir " + destino.generic_string());
    return {};
  }

  base::Resultado<std::string> Leer(const std::filesystem::path& archivo) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Leer", archivo)) return {{}, e};
    auto it = nodos_.find(Clave(archivo));
    if (it == nodos_.end()) return {{}, NoExiste(archivo)};
    if (auto e = Esperar(archivo, it->second, false)) return {{}, e};
    // Esperar has ruled out links and directories, and each file node is made with contents, so
    // the pointer is not null.
    return {*it->second.contenido, {}};
  }

  base::Resultado<std::vector<plataforma::Entrada>> Listar(const std::filesystem::path& dir) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Listar", dir)) return {{}, e};
    const std::string k = Clave(dir);
    auto it = nodos_.find(k);
    if (it == nodos_.end()) return {{}, NoExiste(dir)};
    if (auto e = Esperar(dir, it->second, true)) return {{}, e};
    std::vector<plataforma::Entrada> entradas;
    for (const auto& [clave, nodo] : nodos_) {
      // Direct children have no slash after the parent's: under "/a", "/a/b" is listed and
      // "/a/b/c" is not. Entries come in key order, with their original spelling.
      if (clave.starts_with(k + "/") && clave.find('/', k.size() + 1) == std::string::npos) {
        entradas.push_back({nodo.nombre, nodo.tipo});
      }
    }
    return {std::move(entradas), {}};
  }

  base::Error Borrar(const std::filesystem::path& ruta) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Borrar", ruta)) return e;
    if (auto e = EnUso(ruta)) return e;
    const std::string k = Clave(ruta);
    auto it = nodos_.find(k);
    if (it == nodos_.end()) return NoExiste(ruta);
    // Directories must be emptied first. A link is removed itself, and its target stays.
    if (it->second.tipo == plataforma::TipoEntrada::Directorio && TieneHijos(k)) {
      return Errorf(ruta, "el directorio no está vacío");
    }
    nodos_.erase(it);
    diario_.push_back("borrar " + ruta.generic_string());
    return {};
  }

  base::Error Renombrar(const std::filesystem::path& desde, const std::filesystem::path& hacia) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Renombrar", desde)) return e;
    if (auto e = EnUso(desde)) return e;
    if (auto e = EnUso(hacia)) return e;
    auto it = nodos_.find(Clave(desde));
    if (it == nodos_.end()) return NoExiste(desde);
    // Just files and links can be moved: a directory's children carry its path in their keys and
    // would be left behind.
    if (it->second.tipo == plataforma::TipoEntrada::Directorio) return Errorf(desde, "es un directorio");
    if (auto e = PadreExiste(hacia)) return e;
    if (auto d = nodos_.find(Clave(hacia));
        d != nodos_.end() && d->second.tipo == plataforma::TipoEntrada::Directorio) {
      return Errorf(hacia, "es un directorio");
    }
    // Every check is done by now, so a refused rename leaves both paths as they were. Owner,
    // protection and shared contents travel with the node.
    Nodo n = std::move(it->second);
    nodos_.erase(it);
    n.nombre = Nombre(hacia);
    nodos_[Clave(hacia)] = std::move(n);
    // The journal names the new path, not the old one.
    diario_.push_back("renombrar " + hacia.generic_string());
    return {};
  }

  base::Resultado<std::unique_ptr<plataforma::ArchivoNuevo>> Crear(const std::filesystem::path& archivo) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("CrearArchivo", archivo)) return {nullptr, e};
    if (auto e = PadreExiste(archivo)) return {nullptr, e};
    if (auto e = EnUso(archivo)) return {nullptr, e};
    const std::string k = Clave(archivo);
    if (auto it = nodos_.find(k); it != nodos_.end()) {
      if (it->second.tipo == plataforma::TipoEntrada::Directorio) return {nullptr, Errorf(archivo, "es un directorio")};
      nodos_.erase(it);  // a file, a second name or a link: never written through
    }
    auto contenido = std::make_shared<std::string>();
    nodos_[k] = Nodo{plataforma::TipoEntrada::Archivo, Nombre(archivo), contenido, kPropio};
    diario_.push_back("crear archivo " + archivo.generic_string());
    // The write fault is fixed at creation: Fallar or NoFallar called later does not change a file
    // already open. The node and the open file share contents, so writes show at once.
    return {std::make_unique<Nuevo>(*this, archivo, std::move(contenido), fallas_.contains("Escribir " + k)), {}};
  }

  base::Resultado<std::unique_ptr<plataforma::ArchivoRetenido>> Retener(const std::filesystem::path& archivo) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Retener", archivo)) return {nullptr, e};
    const std::string k = Clave(archivo);
    auto it = nodos_.find(k);
    if (it == nodos_.end()) return {nullptr, NoExiste(archivo)};
    if (auto e = Esperar(archivo, it->second, false)) return {nullptr, e};
    // Added once per holder, so a file held twice stays in use until both let go.
    retenidos_.insert(k);
    return {std::make_unique<Retenido>(*this, k, it->second.contenido), {}};
  }

  base::Resultado<std::unique_ptr<plataforma::ArchivoNuevo>> Anexar(const std::filesystem::path& archivo) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Anexar", archivo)) return {nullptr, e};
    if (auto e = PadreExiste(archivo)) return {nullptr, e};
    const std::string k = Clave(archivo);
    auto it = nodos_.find(k);
    // A missing file is created empty, without a journal entry; an existing one keeps its bytes,
    // and writes go after them.
    if (it == nodos_.end()) {
      it = nodos_
               .emplace(
                   k, Nodo{plataforma::TipoEntrada::Archivo, Nombre(archivo), std::make_shared<std::string>(), kPropio})
               .first;
    }
    if (auto e = Esperar(archivo, it->second, false)) return {nullptr, e};
    return {std::make_unique<Nuevo>(*this, archivo, it->second.contenido, fallas_.contains("Escribir " + k)), {}};
  }

  base::Resultado<std::uint64_t> Tamano(const std::filesystem::path& archivo) override {
    const std::lock_guard lock(mu_);
    if (auto e = Falla("Tamano", archivo)) return {0, e};
    const auto it = nodos_.find(Clave(archivo));
    if (it == nodos_.end()) return {0, NoExiste(archivo)};
    if (auto e = Esperar(archivo, it->second, false)) return {0, e};
    return {it->second.contenido->size(), {}};
  }

  // Paths are named by their key: resolved, in one letter case.
  base::Resultado<std::filesystem::path> RutaFinal(const std::filesystem::path& ruta) override {
    const std::lock_guard lock(mu_);
    const std::string k = Clave(ruta);
    if (!nodos_.contains(k)) return {{}, NoExiste(ruta)};
    return {std::filesystem::path(k), {}};
  }

 private:
  // An open file to write to. It refers to the file system, which must outlive it, and keeps the
  // contents alive even if the node is replaced or deleted.
  class Nuevo final : public plataforma::ArchivoNuevo {
   public:
    Nuevo(ArchivosFalso& a, std::filesystem::path ruta, std::shared_ptr<std::string> c, bool falla)
        : a_(a), ruta_(std::move(ruta)), contenido_(std::move(c)), falla_(falla) {}
    base::Error Escribir(std::string_view datos) override {
      if (falla_) return Errorf(ruta_, "disco lleno");
      const std::lock_guard lock(a_.mu_);
      contenido_->append(datos);
      return {};
    }
    // Nothing to flush: each Escribir has already changed the shared contents.
    base::Error Cerrar() override { return {}; }

   private:
    ArchivosFalso& a_;
    std::filesystem::path ruta_;
    std::shared_ptr<std::string> contenido_;
    bool falla_;
  };

  // The hold lasts as long as this object. Its destructor locks the file system's mutex, so it
  // must not be destroyed where that mutex is held, nor after the file system is gone.
  class Retenido final : public plataforma::ArchivoRetenido {
   public:
    Retenido(ArchivosFalso& a, std::string clave, std::shared_ptr<std::string> c)
        : a_(a), clave_(std::move(clave)), contenido_(std::move(c)) {}
    ~Retenido() override {
      const std::lock_guard lock(a_.mu_);
      // Erases through an iterator to drop a single hold; erasing by value would release the other
      // holders of the same path too.
      a_.retenidos_.erase(a_.retenidos_.find(clave_));
    }
    // A copy would release the same hold a second time.
    Retenido(const Retenido&) = delete;
    Retenido& operator=(const Retenido&) = delete;
    base::Resultado<std::string> Leer(std::size_t max) override {
      const std::lock_guard lock(a_.mu_);
      // Reads on from the last piece: 10 bytes with max 4 come as 4, 4, 2 and then an empty piece,
      // which marks the end without an error. substr throws if its start is past the end, hence
      // the min.
      std::string trozo = contenido_->substr(std::min(leido_, contenido_->size()), max);
      leido_ += trozo.size();
      return {std::move(trozo), {}};
    }
    base::Resultado<std::filesystem::path> RutaFinal() override {
      const std::lock_guard lock(a_.mu_);
      // Looked up on each call, so a detour staged after the file was held still applies.
      if (auto it = a_.desvios_.find(clave_); it != a_.desvios_.end()) return {it->second, {}};
      return {std::filesystem::path(clave_), {}};
    }

   private:
    ArchivosFalso& a_;
    std::string clave_;
    std::shared_ptr<std::string> contenido_;
    std::size_t leido_ = 0;
  };

  // A held file cannot be replaced, renamed or deleted, as on Windows.
  base::Error EnUso(const std::filesystem::path& ruta) const {
    // Goes by path, not by contents: holding one name of a file does not block its second name.
    if (!retenidos_.contains(Clave(ruta))) return {};
    return Errorf(ruta, "el archivo está en uso");
  }

  struct Nodo {
    plataforma::TipoEntrada tipo = plataforma::TipoEntrada::Directorio;
    std::string nombre;
    // Null for directories and links; shared between the names of one file.
    std::shared_ptr<std::string> contenido;
    std::string dueno = kPropio;
    bool protegido = false;
    std::filesystem::path destino;  // of a link
  };

  static std::string Nombre(const std::filesystem::path& p) { return p.lexically_normal().filename().string(); }

  std::string Plegar(const std::string& s) const { return distingue_ ? s : base::Plegar(s); }

  // The key of a path, with the links on its way followed; the last part is never followed.
  std::string Clave(const std::filesystem::path& ruta, int profundidad = 0) const {
    std::vector<std::string> partes;
    for (const auto& parte : ruta.lexically_normal()) {
      if (parte != "/" && !parte.empty()) partes.push_back(parte.string());
    }
    std::string actual;
    for (std::size_t i = 0; i < partes.size(); ++i) {
      actual += "/" + Plegar(partes[i]);
      // Leaving the last part alone is what lets callers see, delete or refuse a link itself. Past
      // the depth limit the remaining parts are just appended.
      if (i + 1 == partes.size() || profundidad > 40) continue;
      // A loop, since the target may itself be a link: the inner call follows links on the way to
      // it, but not its last part.
      for (auto it = nodos_.find(actual); it != nodos_.end() && it->second.tipo == plataforma::TipoEntrada::Enlace;
           it = nodos_.find(actual)) {
        actual = Clave(it->second.destino, profundidad + 1);
        // Ends a cycle such as "/a" to "/b" to "/a", which would otherwise never finish; the key
        // is then whatever link was reached.
        if (++profundidad > 40) break;
      }
    }
    return actual.empty() ? "/" : actual;
  }

  bool TieneHijos(const std::string& k) const {
    // Keys with the prefix sit together in the ordered map, so the first key after "/a/" settles
    // it; "/a.ajeno" sorts before that point and is not mistaken for a child.
    auto it = nodos_.upper_bound(k + "/");
    return it != nodos_.end() && it->first.starts_with(k + "/");
  }

  static base::Error Errorf(const std::filesystem::path& ruta, std::string_view que) {
    return base::Errorf("%s: %s", ruta.generic_string(), que);
  }
  // Carries ErrNoExiste, where Errorf gives plain text.
  static base::Error NoExiste(const std::filesystem::path& ruta) {
    return base::Errorf("%s: %w", ruta.generic_string(), plataforma::ErrNoExiste);
  }
  base::Error Falla(const std::string& operacion, const std::filesystem::path& ruta) const {
    if (!fallas_.contains(operacion + " " + Clave(ruta))) return {};
    return Errorf(ruta, operacion == "Proteger" ? "acceso denegado" : "fallo simulado");
  }
  base::Error PadreExiste(const std::filesystem::path& ruta) const {
    // The immediate parent must be a Directorio node; missing levels are not filled in, unlike in
    // the Poner methods.
    auto it = nodos_.find(Clave(ruta.parent_path()));
    if (it == nodos_.end()) return NoExiste(ruta.parent_path());
    if (it->second.tipo != plataforma::TipoEntrada::Directorio)
      return Errorf(ruta.parent_path(), "no es un directorio");
    return {};
  }
  static base::Error Esperar(const std::filesystem::path& ruta, const Nodo& n, bool directorio) {
    // Tested first, so a link gives ErrEnlace whether a file or a directory was expected.
    if (n.tipo == plataforma::TipoEntrada::Enlace)
      return base::Errorf("%s: %w", ruta.generic_string(), plataforma::ErrEnlace);
    if ((n.tipo == plataforma::TipoEntrada::Directorio) != directorio) {
      return Errorf(ruta, directorio ? "no es un directorio" : "es un directorio");
    }
    return {};
  }

  // Constant because stored keys were built with it; a change would make them unreachable.
  const bool distingue_;
  mutable std::mutex mu_;
  // Ordered by key, which TieneHijos relies on.
  std::map<std::string, Nodo> nodos_;
  // Operation, a space and the key, such as "Leer /a/b.txt"; Fallar, Falla and the "Escribir"
  // checks must build it alike.
  std::set<std::string> fallas_;
  std::multiset<std::string> retenidos_;
  std::map<std::string, std::filesystem::path> desvios_;
  // Paths as the caller wrote them, not keys. Staging, appending and writes to an open file add
  // nothing.
  std::vector<std::string> diario_;
  std::string sddl_;
};

}  // namespace fakes
