#include "plataforma/linea_comandos.h"

namespace plataforma {

std::string CitarArgumentoWindows(std::string_view argumento) {
  if (!argumento.empty() && argumento.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argumento);
  }
  std::string s = "\"";
  std::size_t barras = 0;
  for (char c : argumento) {
    if (c == '\\') {
      ++barras;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself is escaped.
      s.append(barras * 2 + 1, '\\');
    } else {
      s.append(barras, '\\');
    }
    barras = 0;
    s.push_back(c);
  }
  // Backslashes before the closing quote are doubled so that it stays a closing quote.
  s.append(barras * 2, '\\');
  s.push_back('"');
  return s;
}

std::string LineaDeComandos(std::string_view programa, const std::vector<std::string>& argumentos) {
  // The program name is read up to the next quote, without escapes: it is quoted whole.
  std::string linea = "\"" + std::string(programa) + "\"";
  for (const std::string& a : argumentos) {
    linea += ' ';
    linea += CitarArgumentoWindows(a);
  }
  return linea;
}

}  // namespace plataforma
