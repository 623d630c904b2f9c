/*
 * Packs the installer's data into one string and back, checks it, makes the agent's command lines
 * from it, and turns what a run leaves behind into a text or an error. CodificarDatos and
 * DecodificarDatos must agree on the fields and their order. LeerResultado interprets the result
 * text, ErrorSinResultado falls back on the error output, and ErrorTiempoAgotado words the case of
 * an agent that was stopped. The functions keep no state and start no process.
 */
#include "instalador/acciones.h"

#include <algorithm>
#include <charconv>

#include "base/formato.h"
#include "base/texto.h"
#include "base/utf.h"

namespace instalador {
namespace {

// What an enrollment code is made of (the agent upper-cases it; the server hands out letters,
// digits and hyphens).
constexpr std::size_t kMaxCodigo = 64;
constexpr std::size_t kMaxServidor = 2048;

bool esLetraOCifra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool codigoValido(std::string_view codigo) {
  return !codigo.empty() && codigo.size() <= kMaxCodigo &&
         std::all_of(codigo.begin(), codigo.end(), [](char c) { return esLetraOCifra(c) || c == '-'; });
}

// Empty, or http(s):// and a host, with nothing that would end or bend a command line or a
// log line: blanks, quotes, control characters.
bool servidorValido(std::string_view servidor) {
  if (servidor.empty()) return true;
  if (servidor.size() > kMaxServidor) return false;
  const std::string minusculas = base::Minusculas(servidor);
  std::string_view resto = minusculas;
  if (resto.starts_with("https://")) {
    resto.remove_prefix(8);
  } else if (resto.starts_with("http://")) {
    resto.remove_prefix(7);
  } else {
    return false;
  }
  if (resto.empty() || resto.front() == '/') return false;
  for (std::size_t i = 0; i < servidor.size();) {
    // Goes by code point, not by byte: the second byte of "À" in UTF-8 is 0x80, which a test of
    // single bytes would take for a control character.
    const base::Runa r = base::DecodificarRuna(servidor.substr(i));
    if (r.valor < 0x20 || r.valor == 0x7F || (r.valor >= 0x80 && r.valor < 0xA0) || r.valor == '"' || r.valor == '\'' ||
        r.valor == '`' || base::EsEspacioUnicode(r.valor) || r.valor == base::kRunaInvalida) {
      return false;
    }
    i += r.largo;
  }
  return true;
}

// The lines of a text without their line ends; a last empty line is not one.
std::vector<std::string_view> lineas(std::string_view texto) {
  std::vector<std::string_view> r;
  while (!texto.empty()) {
    // Without a line feed fin is npos and substr takes all that is left, so the last line needs no
    // line end.
    const std::size_t fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    if (linea.ends_with('\r')) linea.remove_suffix(1);
    r.push_back(linea);
    if (fin == std::string_view::npos) break;
    texto.remove_prefix(fin + 1);
  }
  return r;
}

base::Error errorSinSalida(int codigoSalida) {
  return base::NewError(base::Sprintf("El agente terminó con el código %d sin dejar su resultado.", codigoSalida));
}

}  // namespace

// Each value is written as its length in bytes, ":" and its text, so nothing needs escaping: "A",
// "X:1", "" and "SI" give "1:A3:X:10:2:SI".
std::string CodificarDatos(const Datos& datos) {
  std::string r;
  for (const std::string* v : {&datos.agente, &datos.codigo, &datos.servidor, &datos.soporte}) {
    r += std::to_string(v->size()) + ":" + *v;
  }
  return r;
}

base::Resultado<Datos> DecodificarDatos(std::string_view texto) {
  const base::Error danado = base::NewError("Los datos de la acción del instalador están dañados.");
  Datos datos;
  for (std::string* v : {&datos.agente, &datos.codigo, &datos.servidor, &datos.soporte}) {
    const std::size_t dosPuntos = texto.find(':');
    if (dosPuntos == std::string_view::npos || dosPuntos == 0) return {{}, danado};
    std::size_t largo = 0;
    const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + dosPuntos, largo);
    // The number must fill everything up to the colon, so "1x:" is refused. largo is compared with
    // what remains, with nothing added to it, so a huge length cannot overflow the check.
    if (ec != std::errc() || fin != texto.data() + dosPuntos || largo > texto.size() - dosPuntos - 1) {
      return {{}, danado};
    }
    *v = std::string(texto.substr(dosPuntos + 1, largo));
    texto.remove_prefix(dosPuntos + 1 + largo);
  }
  if (!texto.empty()) return {{}, danado};
  return {std::move(datos), {}};
}

base::Error Validar(const Datos& datos) {
  // An empty code is allowed, because ArgumentosInstalar then asks for an update instead of an
  // enrollment.
  if (!datos.codigo.empty() && !codigoValido(datos.codigo)) {
    return base::NewError(
        "CODIGO no es un código de vinculación válido: solo lleva letras, números y guiones (se genera en "
        "Corvialtex, ficha del cliente → Monitoreo).");
  }
  if (!servidorValido(datos.servidor)) {
    return base::NewError(
        "SERVIDOR no es una dirección válida: debe empezar con https:// y no llevar espacios, comillas ni "
        "caracteres de control.");
  }
  const std::string soporte = base::Minusculas(datos.soporte);
  if (!soporte.empty() && soporte != "si" && soporte != "no") {
    return base::NewError("SOPORTE debe ser SI o NO (lo que decidió el cliente sobre el soporte remoto), o no darse.");
  }
  if (datos.agente.empty()) return base::NewError("El instalador no sabe dónde quedó el agente.");
  return {};
}

std::vector<std::string> ArgumentosInstalar(const Datos& datos, std::string_view resultado) {
  // Without a code, servidor and soporte are not passed on.
  if (datos.codigo.empty()) return {"actualizar", "--resultado", std::string(resultado)};
  std::vector<std::string> r = {"enroll", "--codigo", datos.codigo};
  if (!datos.servidor.empty()) {
    r.emplace_back("--servidor");
    r.push_back(datos.servidor);
  }
  if (!datos.soporte.empty()) {
    r.emplace_back("--soporte-remoto");
    // Lower-cased here because Validar accepts any letter case and leaves datos unchanged.
    r.push_back(base::Minusculas(datos.soporte));
  }
  r.emplace_back("--resultado");
  r.emplace_back(resultado);
  return r;
}

std::vector<std::string> ArgumentosQuitar() { return {"uninstall", "--conservar-archivos"}; }

base::Resultado<std::string> LeerResultado(std::string_view contenido, int codigoSalida) {
  // With a byte order mark in front, the first line would not equal "OK" or "ERROR".
  if (contenido.starts_with("\xEF\xBB\xBF")) contenido.remove_prefix(3);
  const std::vector<std::string_view> ls = lineas(contenido);
  const std::string_view primera = ls.empty() ? std::string_view() : base::RecortarBlancos(ls[0]);
  const std::string segunda = ls.size() > 1 ? base::TextoMostrable(ls[1], 1000) : std::string();
  // A missing second line is no failure here: the result is a success with an empty text.
  if (primera == "OK") return {segunda, {}};
  if (primera == "ERROR") {
    if (segunda.empty()) {
      return {{}, base::NewError(base::Sprintf("El agente falló (código %d) sin decir por qué.", codigoSalida))};
    }
    return {{}, base::NewError(segunda)};
  }
  // An empty text or any other first line ends here, so a result cut short is not taken for a
  // success.
  return {{}, errorSinSalida(codigoSalida)};
}

base::Error ErrorSinResultado(int codigoSalida, std::string_view errores) {
  const std::vector<std::string_view> ls = lineas(errores);
  // Searched from the end, so the last line that is not blank becomes the message, and earlier
  // output is ignored.
  auto ultima =
      std::find_if(ls.rbegin(), ls.rend(), [](std::string_view l) { return !base::RecortarBlancos(l).empty(); });
  if (ultima == ls.rend()) return errorSinSalida(codigoSalida);
  std::string_view texto = base::RecortarBlancos(*ultima);
  // The prefix goes so that the rest can open a sentence: "Error: sin red" with code 1 becomes
  // "Sin red (el agente terminó con el código 1)."
  if (texto.starts_with("Error:")) texto = base::RecortarBlancos(texto.substr(6));
  return base::NewError(base::Sprintf("%s (el agente terminó con el código %d).",
                                      base::ConPrimeraMayuscula(base::TextoMostrable(texto, 1000)), codigoSalida));
}

base::Error ErrorTiempoAgotado() {
  return base::NewError(base::Sprintf("El agente no terminó en %d minutos y se lo detuvo.", kLimiteAgente.count()));
}

}  // namespace instalador
