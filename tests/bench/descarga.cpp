// One installer download as a whole process, to time it beside curl writing the same file
// and sha256sum reading it back:  descarga URL SHA256 DESTINO
// The agent's path: the body streamed to its file while its digest is computed, with
// progress; exits 0 only when the file is whole and its digest is the expected one.
#include <cstdio>
#include <memory>
#include <string>

#include "plataforma/posix/archivos_posix.h"
#include "plataforma/posix/http_curl.h"
#include "plataforma/posix/sha256_openssl.h"
#include "remoto/descarga.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("uso: descarga URL SHA256 DESTINO\n", stderr);
    return 2;
  }
  plataforma::posix::ClienteHttpCurl http;
  plataforma::posix::ArchivosPosix archivos;
  plataforma::posix::Sha256OpenSsl sha256;
  long avisos = 0;
  const base::Error err = remoto::Descargar({http, archivos, sha256, std::make_shared<base::RelojSistema>()},
                                            {argv[1], argv[2]}, argv[3], [&](std::int64_t, std::int64_t) { ++avisos; });
  if (err) {
    std::fprintf(stderr, "%s\n", err.Mensaje().c_str());
    return 1;
  }
  std::fprintf(stderr, "%ld avisos de progreso\n", avisos);
  return 0;
}
