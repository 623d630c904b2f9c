// A file downloaded for installing: no token, redirects followed, the body streamed to its
// file while its SHA-256 is computed, progress reported, the whole bounded in time. Separate
// from the server's API client.
#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/reloj.h"
#include "plataforma/archivos.h"
#include "plataforma/http.h"
#include "plataforma/sha256.h"
#include "remoto/progreso.h"

namespace remoto {

// Where the installer comes from and what it must be: the build settings, unless a test
// says otherwise.
struct OrigenInstalador {
  std::string url;
  std::string sha256;                                // 64 lower-case hexadecimal digits
  base::Duracion limite = std::chrono::minutes(15);  // the whole download
};

// What a download goes through. The references must outlive it.
struct PlataformaDescarga {
  plataforma::ClienteHttp& http;
  plataforma::Archivos& archivos;
  plataforma::Sha256& sha256;
  std::shared_ptr<const base::Reloj> reloj;
  std::stop_token detener{};  // cancels the request at once (plataforma::ErrHttpCancelado)
};

// Downloads origen.url into destino (created anew) and checks the digest of what came. A
// status other than 200, a body cut short or another digest is an error; the file may then
// hold part of the body, and the caller deletes it.
base::Error Descargar(const PlataformaDescarga& p, const OrigenInstalador& origen, const std::filesystem::path& destino,
                      const FnProgreso& progreso);

}  // namespace remoto
