/*
 * Builds a folder path by joining and normalising text alone, so the result may not exist on disk.
 */
#include "plataforma/entorno.h"

#include "base/ruta.h"

namespace plataforma {

std::filesystem::path CarpetaDe(Entorno& entorno, std::string_view variable, std::string_view porDefecto,
                                std::initializer_list<std::string_view> partes) {
  std::string valor = entorno.Variable(variable);
  if (valor.empty()) valor = porDefecto;
  std::filesystem::path ruta = base::RutaDeUtf8(valor);
  // An absolute part would replace everything joined before it, so parts must be relative.
  for (const std::string_view parte : partes) ruta /= base::RutaDeUtf8(parte);
  return ruta.make_preferred().lexically_normal();
}

}  // namespace plataforma
