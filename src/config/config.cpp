#include "config/config.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/formato.h"
#include "base/json.h"
#include "base/json_leer.h"
#include "base/ruta.h"
#include "base/utf.h"

namespace config {

const base::Error ErrNoVinculado = base::NewError("el agente no está vinculado: corre `corvialtex-agent enroll`");

std::string Vinculo::Nombre() const {
  if (!Empresa.empty()) return Empresa;
  return "servicio técnico " + AgenteID;
}

std::int64_t Vinculo::Intervalo() const {
  if (IntervaloSegundos == 0) return 900;
  if (IntervaloSegundos < 60) return 60;
  return IntervaloSegundos;
}

namespace {

std::string_view SinBarrasFinales(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Simple case folding for the scripts a server name may be written in: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic.
char32_t Plegar(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return c | 1U;
  if (c >= 0x139 && c <= 0x148) return (c & 1U) != 0 ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1U;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1U) != 0 ? c + 1 : c;
  if (c == 0x17F) return U's';
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x3C2) return 0x3C3;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0x212A) return U'k';
  return c;
}

bool IgualSinMayusculas(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const base::Runa ra = base::DecodificarRuna(a);
    const base::Runa rb = base::DecodificarRuna(b);
    if (Plegar(ra.valor) != Plegar(rb.valor)) return false;
    a.remove_prefix(ra.largo);
    b.remove_prefix(rb.largo);
  }
  return a.empty() && b.empty();
}

base::Error LeerVinculo(const base::json::Documento& doc, const base::Json& j, Vinculo& v) {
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
    if (anio < 0 || anio > 9999) return doc.Falla(valor, "el campo \"vinculadoEn\" está fuera de rango");
    v.VinculadoEn = instante;
  }
  if (auto e = doc.LeerEntero(j, "intervaloSegundos", v.IntervaloSegundos)) return e;
  if (auto e = doc.LeerBool(j, "continuo", v.Continuo)) return e;
  return doc.LeerBoolOpcional(j, "soporteRemoto", v.SoporteRemoto);
}

bool Completo(const std::shared_ptr<Vinculo>& v) { return v != nullptr && !v->Token.empty() && !v->Servidor.empty(); }

}  // namespace

void Config::Agregar(std::shared_ptr<Vinculo> nuevo) {
  listaNula = false;
  for (auto& v : Vinculos) {
    if (v != nullptr && v->AgenteID == nuevo->AgenteID &&
        IgualSinMayusculas(SinBarrasFinales(v->Servidor), SinBarrasFinales(nuevo->Servidor))) {
      v = std::move(nuevo);
      return;
    }
  }
  Vinculos.push_back(std::move(nuevo));
}

void Config::Quitar(const Vinculo* vinculo) {
  std::erase_if(Vinculos, [vinculo](const std::shared_ptr<Vinculo>& v) { return v.get() == vinculo; });
}

int Config::ConSoporte() const {
  return static_cast<int>(
      std::count_if(Vinculos.begin(), Vinculos.end(), [](const auto& v) { return v && v->SoporteAutorizado(); }));
}

base::Resultado<Config> Decodificar(std::string_view contenido) {
  auto [doc, err] = base::json::ParsearDocumento(contenido);
  if (err) return {{}, err};
  const base::Json& j = doc.Raiz();
  Config cfg;
  if (j.is_null()) return {std::move(cfg), {}};
  if (!j.is_object()) return {{}, doc.ErrorTipo("(raíz)", "un objeto", j)};
  if (auto e = doc.LeerBool(j, "rustdeskPropio", cfg.RustDeskPropio)) return {{}, e};

  if (const base::Json* lista = base::json::Campo(j, "vinculos"); lista != nullptr) {
    if (!lista->is_array()) return {{}, doc.ErrorTipo("vinculos", "una lista", *lista)};
    cfg.listaNula = false;
    for (const base::Json& entrada : *lista) {
      if (entrada.is_null()) {
        cfg.Vinculos.push_back(nullptr);
        continue;
      }
      auto v = std::make_shared<Vinculo>();
      if (auto e = LeerVinculo(doc, entrada, *v)) return {{}, e};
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
    if (!viejo.Token.empty() && !viejo.Servidor.empty() && !revocado) {
      cfg.Vinculos.push_back(std::make_shared<Vinculo>(std::move(viejo)));
      cfg.listaNula = false;
    }
  }
  std::erase_if(cfg.Vinculos, [](const auto& v) { return !Completo(v); });
  return {std::move(cfg), {}};
}

base::Resultado<std::string> Codificar(const Config& cfg) {
  base::Json raiz = base::Json::object();
  if (cfg.Vinculos.empty() && cfg.listaNula) {
    raiz["vinculos"] = nullptr;
  } else {
    base::Json lista = base::Json::array();
    for (const auto& v : cfg.Vinculos) {
      if (v == nullptr) {
        lista.push_back(nullptr);
        continue;
      }
      base::Json o = base::Json::object();
      o["servidor"] = v->Servidor;
      o["agenteId"] = v->AgenteID;
      o["token"] = v->Token;
      if (!v->Empresa.empty()) o["empresa"] = v->Empresa;
      o["vinculadoEn"] = base::FormatearRFC3339(v->VinculadoEn);
      o["intervaloSegundos"] = v->IntervaloSegundos;
      if (v->Continuo) o["continuo"] = true;
      if (v->SoporteRemoto.has_value()) o["soporteRemoto"] = *v->SoporteRemoto;
      lista.push_back(std::move(o));
    }
    raiz["vinculos"] = std::move(lista);
  }
  if (cfg.RustDeskPropio) raiz["rustdeskPropio"] = true;
  return base::CodificarJSON(raiz, base::EstiloJSON::Indentado);
}

namespace {

bool Llano(std::string_view id) {
  if (id.empty() || id.front() == '.' || id.back() == '.') return false;
  for (const char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  // Names Windows keeps for devices, whatever the letter case and the extension.
  std::string raiz(id.substr(0, id.find('.')));
  for (char& c : raiz) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  static constexpr std::string_view kReservados[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(std::begin(kReservados), std::end(kReservados), raiz) != std::end(kReservados)) return false;
  if (raiz.size() == 4 && (raiz.starts_with("com") || raiz.starts_with("lpt")) && raiz[3] >= '0' && raiz[3] <= '9') {
    return false;
  }
  return true;
}

}  // namespace

std::string NombreDirCola(std::string_view agenteID) {
  if (Llano(agenteID)) return std::string(agenteID);
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string nombre = "~";
  for (const char c : agenteID) {
    const auto b = static_cast<unsigned char>(c);
    nombre.push_back(kHex[b >> 4U]);
    nombre.push_back(kHex[b & 0xFU]);
  }
  return nombre;
}

std::filesystem::path Almacen::Dir() const {
  std::string datos = entorno_.Variable("ProgramData");
  if (datos.empty()) datos = "C:\\ProgramData";
  std::filesystem::path dir = base::RutaDeUtf8(datos);
  dir /= "Corvialtex";
  dir /= "Agent";
  return dir.make_preferred().lexically_normal();
}

std::filesystem::path Almacen::ruta() const { return Dir() / "config.json"; }

std::filesystem::path Almacen::DirColaRaiz() const { return Dir() / "cola"; }

std::filesystem::path Almacen::DirCola(std::string_view agenteID) const {
  return DirColaRaiz() / base::RutaDeUtf8(NombreDirCola(agenteID));
}

base::Resultado<Config> Almacen::Cargar() const {
  const std::filesystem::path archivo = ruta();
  std::error_code ec;
  if (!std::filesystem::exists(archivo, ec) && !ec) return {Config{}, ErrNoVinculado};
  if (std::filesystem::is_directory(archivo, ec)) {
    return {{}, base::Errorf("read %s: es un directorio", base::Utf8DeRuta(archivo))};
  }
  std::ifstream f(archivo, std::ios::binary);
  if (!f) {
    return {{},
            base::Errorf("open %s: %s", base::Utf8DeRuta(archivo),
                         ec ? ec.message() : std::generic_category().message(errno))};
  }
  std::stringstream contenido;
  contenido << f.rdbuf();
  if (f.bad()) return {{}, base::Errorf("read %s: error de lectura", base::Utf8DeRuta(archivo))};
  auto [cfg, err] = Decodificar(contenido.str());
  if (err) return {{}, base::Errorf("config dañada (%s): %w", base::Utf8DeRuta(archivo), err)};
  if (cfg.Vinculos.empty()) return {std::move(cfg), ErrNoVinculado};
  return {std::move(cfg), {}};
}

base::Error Almacen::asegurarDir() const {
  std::error_code ec;
  const std::filesystem::path cola = DirColaRaiz();
  std::filesystem::create_directories(cola, ec);
  if (ec) return base::Errorf("mkdir %s: %s", base::Utf8DeRuta(cola), ec.message());
  const std::filesystem::path dir = Dir();
  if (base::Error e = archivos_.ProtegerDirectorio(dir, kSddlDatos)) {
    return base::Errorf("no se pudieron fijar los permisos de %s (¿corriste como administrador?): %w",
                        base::Utf8DeRuta(dir), e);
  }
  return {};
}

base::Error Almacen::Guardar(const Config& cfg) const {
  if (base::Error e = asegurarDir()) return e;
  auto [texto, err] = Codificar(cfg);
  if (err) return err;
  return archivos_.EscribirAtomico(ruta(), texto);
}

base::Error Almacen::Borrar() const {
  std::error_code ec;
  const std::filesystem::path dir = Dir();
  std::filesystem::remove_all(dir, ec);
  if (ec) return base::Errorf("borrar %s: %s", base::Utf8DeRuta(dir), ec.message());
  return {};
}

}  // namespace config
