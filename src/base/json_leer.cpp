#include "base/json_leer.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/formato.h"

namespace base::json {
namespace {

std::string_view nombreTipo(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "un booleano";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "un número";
    case Json::value_t::string: return "un texto";
    case Json::value_t::array: return "una lista";
    case Json::value_t::object: return "un objeto";
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  return "un valor sin tipo JSON";
}

// The library's out_of_range.406: a number beyond the range of a double.
constexpr int kNumeroDesbordado = 406;

// The kind of a syntax fault, from the library's own wording. Only the part before
// "; last read:" is looked at (what follows quotes the input), and only one of these
// fixed texts comes out.
std::string_view claseDeFalla(const nlohmann::detail::exception& ex) {
  if (ex.id == kNumeroDesbordado) return "número fuera de rango";
  std::string_view m = ex.what();
  m = m.substr(0, m.find("; last read:"));
  static constexpr std::pair<std::string_view, std::string_view> kClases[] = {
      {"ill-formed UTF-8", "UTF-8 no válido"},
      {"missing closing quote", "texto sin comillas de cierre"},
      {"must be followed by 4 hex digits", "escape \\u incompleto"},
      {"surrogate", "par sustituto UTF-16 incompleto"},
      {"forbidden character after backslash", "escape no válido"},
      {"control character", "carácter de control sin escapar"},
      {"invalid number", "número mal formado"},
      {"invalid literal", "literal no válido"},
      {"invalid BOM", "marca de orden de bytes incompleta"},
      {"unexpected end of input", "fin inesperado del texto"},
      {"expected end of input", "contenido después del valor"},
      {"unexpected", "símbolo inesperado"},
  };
  for (const auto& [en, es] : kClases) {
    if (m.find(en) != std::string_view::npos) return es;
  }
  return "error de sintaxis";
}

Error errorEn(std::size_t byte, std::string_view falla) { return Errorf("json: %s (byte %d)", falla, byte); }

bool buscarPosicion(const Json& valor, const Documento::Nodo& nodo, const Json* buscado, std::size_t& posicion) {
  if (&valor == buscado) {
    posicion = nodo.inicio;
    return true;
  }
  if (!valor.is_structured()) return false;
  // Children in order: the values of an object as they stand in its slots.
  std::size_t i = 0;
  for (const Json& hijo : valor) {
    if (i >= nodo.hijos.size()) break;
    if (buscarPosicion(hijo, nodo.hijos[i++], buscado, posicion)) return true;
  }
  return false;
}

}  // namespace

// Builds the value and its positions from the parser's events. The events carry no offsets,
// so a cursor of its own walks the text alongside: each event stands for one token that the
// parser has just accepted, and the cursor skips blanks and separators up to it.
class ConstructorDocumento final : public nlohmann::json_sax<Json> {
 public:
  ConstructorDocumento(std::string_view texto, Documento& doc) : texto_(texto), doc_(doc) {
    if (texto_.starts_with("\xEF\xBB\xBF")) cursor_ = 3;  // the parser skips a BOM too
  }

  Error Fallo() const { return error_; }

  bool null() override { return palabra(nullptr); }
  bool boolean(bool v) override { return palabra(v); }
  bool number_integer(number_integer_t v) override { return palabra(v); }
  bool number_unsigned(number_unsigned_t v) override { return palabra(v); }
  bool number_float(number_float_t v, const string_t& /*texto*/) override { return palabra(v); }
  bool string(string_t& v) override {
    agregar(std::move(v));
    saltarTexto();
    return true;
  }
  bool binary(binary_t& /*v*/) override { return fallar(inicio(), "datos binarios"); }

  bool start_object(std::size_t /*elementos*/) override { return abrir(Json::object()); }
  bool start_array(std::size_t /*elementos*/) override { return abrir(Json::array()); }
  bool end_object() override { return cerrar(); }
  bool end_array() override { return cerrar(); }

  bool key(string_t& clave) override {
    Abierto& a = pila_.back();
    a.ranura = ranura(a, std::move(clave));
    inicio();
    saltarTexto();
    return true;
  }

  bool parse_error(std::size_t posicion, const std::string& /*leido*/, const nlohmann::detail::exception& ex) override {
    // A number too large is a whole token: it begins where the cursor stands. Other faults
    // lie at the last byte read: posicion counts the bytes read, and one more past the end.
    if (ex.id == kNumeroDesbordado) return fallar(inicio(), claseDeFalla(ex));
    return fallar(posicion == 0 ? 0 : posicion - 1, claseDeFalla(ex));
  }

 private:
  struct Abierto {
    Json* valor;
    Documento::Nodo* nodo;
    std::unordered_map<std::string, std::size_t> claves;  // only for objects with many keys
    std::size_t ranura = 0;                               // the slot of the last key read
  };

  // The slot of a key in the open object. A repeated key keeps its first slot and takes the
  // last value, as the library does, but without searching every earlier key each time: an
  // answer of a million keys would take minutes.
  static std::size_t ranura(Abierto& a, std::string clave) {
    static constexpr std::size_t kBuscarEnLista = 16;
    auto& objeto = a.valor->get_ref<Json::object_t&>();
    const std::size_t nueva = objeto.size();
    if (nueva < kBuscarEnLista) {
      const auto it = std::find_if(objeto.begin(), objeto.end(), [&](const auto& par) { return par.first == clave; });
      if (it != objeto.end()) return static_cast<std::size_t>(it - objeto.begin());
    } else {
      if (a.claves.empty()) {
        for (const auto& [k, v] : objeto) a.claves.emplace(k, a.claves.size());
      }
      const auto [it, agregada] = a.claves.try_emplace(clave, nueva);
      if (!agregada) return it->second;
    }
    objeto.emplace_back(std::move(clave), nullptr);
    a.nodo->hijos.emplace_back();
    return nueva;
  }

  static bool separador(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':'; }

  std::size_t inicio() {
    while (cursor_ < texto_.size() && separador(texto_[cursor_])) ++cursor_;
    return cursor_;
  }
  // A number or a literal.
  bool palabra(Json valor) {
    agregar(std::move(valor));
    saltarPalabra();
    return true;
  }
  void saltarPalabra() {
    while (cursor_ < texto_.size()) {
      const char c = texto_[cursor_];
      if (separador(c) || c == ']' || c == '}') break;
      ++cursor_;
    }
  }
  // A text from its opening quote to its closing one.
  void saltarTexto() {
    ++cursor_;
    while (cursor_ < texto_.size() && texto_[cursor_] != '"') cursor_ += texto_[cursor_] == '\\' ? 2U : 1U;
    cursor_ = std::min(cursor_ + 1, texto_.size());
  }

  bool fallar(std::size_t byte, std::string_view falla) {
    if (!error_) error_ = errorEn(std::min(byte, texto_.size()), falla);
    return false;
  }

  // Puts a new value where the parser is: the root, the end of an array, or the slot of the
  // last key.
  std::pair<Json*, Documento::Nodo*> agregar(Json valor) {
    const std::size_t desde = inicio();
    if (pila_.empty()) {
      doc_.raiz_ = std::move(valor);
      doc_.posiciones_ = {desde, {}};
      return {&doc_.raiz_, &doc_.posiciones_};
    }
    Abierto& a = pila_.back();
    if (a.valor->is_array()) {
      auto& lista = a.valor->get_ref<Json::array_t&>();
      lista.push_back(std::move(valor));
      a.nodo->hijos.push_back({desde, {}});
      return {&lista.back(), &a.nodo->hijos.back()};
    }
    auto& objeto = a.valor->get_ref<Json::object_t&>();
    Json& destino = (objeto.begin() + static_cast<std::ptrdiff_t>(a.ranura))->second;
    destino = std::move(valor);
    a.nodo->hijos[a.ranura] = {desde, {}};
    return {&destino, &a.nodo->hijos[a.ranura]};
  }

  // An open container is the last value of its parent, so the addresses kept on the stack
  // stay valid until it is closed.
  bool abrir(Json vacio) {
    if (pila_.size() >= kMaxAnidamiento) return fallar(inicio(), "anidamiento excesivo");
    auto [valor, nodo] = agregar(std::move(vacio));
    ++cursor_;
    pila_.push_back({valor, nodo, {}, 0});
    return true;
  }
  bool cerrar() {
    inicio();
    ++cursor_;
    pila_.pop_back();
    return true;
  }

  std::string_view texto_;
  Documento& doc_;
  std::size_t cursor_ = 0;
  std::vector<Abierto> pila_;
  Error error_;
};

const Json* Campo(const Json& objeto, std::string_view clave) {
  const auto it = objeto.find(clave);
  if (it == objeto.end() || it->is_null()) return nullptr;
  return &*it;
}

std::size_t Documento::Posicion(const Json& valor) const {
  std::size_t posicion = std::string_view::npos;
  buscarPosicion(raiz_, posiciones_, &valor, posicion);
  return posicion;
}

Error Documento::Falla(const Json& valor, std::string_view falla) const {
  const std::size_t byte = Posicion(valor);
  if (byte == std::string_view::npos) return Errorf("json: %s", falla);
  return errorEn(byte, falla);
}

Error Documento::ErrorTipo(std::string_view clave, std::string_view tipo, const Json& valor) const {
  return Falla(valor, Sprintf("el campo %q no es %s sino %s", clave, tipo, nombreTipo(valor)));
}

Error Documento::LeerTexto(const Json& objeto, std::string_view clave, std::string& destino) const {
  const Json* v = Campo(objeto, clave);
  if (v == nullptr) return {};
  if (!v->is_string()) return ErrorTipo(clave, "un texto", *v);
  destino = v->get<std::string>();
  return {};
}

Error Documento::LeerBool(const Json& objeto, std::string_view clave, bool& destino) const {
  const Json* v = Campo(objeto, clave);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return ErrorTipo(clave, "un booleano", *v);
  destino = v->get<bool>();
  return {};
}

Error Documento::LeerEntero(const Json& objeto, std::string_view clave, std::int64_t& destino) const {
  const Json* v = Campo(objeto, clave);
  if (v == nullptr) return {};
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Falla(*v, Sprintf("el campo %q está fuera de rango", clave));
    }
    destino = static_cast<std::int64_t>(n);
    return {};
  }
  if (!v->is_number_integer()) return ErrorTipo(clave, "un entero", *v);
  destino = v->get<std::int64_t>();
  return {};
}

Error Documento::LeerBoolOpcional(const Json& objeto, std::string_view clave, std::optional<bool>& destino) const {
  const auto it = objeto.find(clave);
  if (it == objeto.end()) return {};
  if (it->is_null()) {
    destino.reset();
    return {};
  }
  bool b = false;
  if (Error e = LeerBool(objeto, clave, b)) return e;
  destino = b;
  return {};
}

Error Documento::LeerEnteroOpcional(const Json& objeto, std::string_view clave,
                                    std::optional<std::int64_t>& destino) const {
  const auto it = objeto.find(clave);
  if (it == objeto.end()) return {};
  if (it->is_null()) {
    destino.reset();
    return {};
  }
  std::int64_t n = 0;
  if (Error e = LeerEntero(objeto, clave, n)) return e;
  destino = n;
  return {};
}

Resultado<Documento> ParsearDocumento(std::string_view texto) {
  Resultado<Documento> r;
  ConstructorDocumento constructor(texto, r.valor);
  const bool ok = Json::sax_parse(texto, &constructor);
  if (!ok) {
    r.error = constructor.Fallo() ? constructor.Fallo() : errorEn(texto.size(), "error de sintaxis");
    r.valor = Documento();
  }
  return r;
}

Resultado<Json> Parsear(std::string_view texto) {
  auto [doc, err] = ParsearDocumento(texto);
  if (err) return {{}, err};
  return {std::move(doc).Soltar(), {}};
}

}  // namespace base::json
