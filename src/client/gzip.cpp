/*
 * Packs a whole buffer into one gzip member and unpacks it again, through zlib. Comprimir sizes
 * its output up front and finishes in one deflate call; Descomprimir goes through a fixed block,
 * because the unpacked size is unknown beforehand and has to be capped. Once init succeeds, each
 * return path first ends the zlib stream, and failures come back as text with an empty result.
 */
#include "client/gzip.h"

#include <zlib.h>

#include <array>
#include <limits>

#include "base/formato.h"

namespace client {
namespace {

constexpr int kVentanaGzip = 15 + 16;  // 32 KiB window, gzip header and trailer

std::string mensaje(const z_stream& z, int codigo) {
  if (z.msg != nullptr) return z.msg;
  return base::Sprintf("código %d", codigo);
}

}  // namespace

base::Resultado<std::string> Comprimir(std::string_view datos) {
  z_stream z{};
  int r = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kVentanaGzip, 8, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) return {{}, base::Errorf("gzip: %s", mensaje(z, r))};
  std::string salida;
  // Room for the worst case lets Z_FINISH complete in a single call; if it ran out, deflate would
  // return Z_OK, which counts as a failure below.
  salida.resize(deflateBound(&z, static_cast<uLong>(datos.size())) + 32);
  // zlib's interface takes a non-const pointer but does not write through next_in.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));  // NOLINT
  z.avail_in = static_cast<uInt>(datos.size());
  z.next_out = reinterpret_cast<Bytef*>(salida.data());  // NOLINT
  z.avail_out = static_cast<uInt>(salida.size());
  // avail_in is a uInt, so a larger input would lose its high bits and be compressed only in part.
  if (datos.size() > std::numeric_limits<uInt>::max()) {
    deflateEnd(&z);
    return {{}, base::NewError("gzip: datos demasiado grandes")};
  }
  r = deflate(&z, Z_FINISH);
  const auto escritos = static_cast<std::size_t>(z.total_out);
  const std::string msg = mensaje(z, r);
  deflateEnd(&z);
  if (r != Z_STREAM_END) return {{}, base::Errorf("gzip: %s", msg)};
  salida.resize(escritos);
  return {std::move(salida), {}};
}

base::Resultado<std::string> Descomprimir(std::string_view datos, std::size_t limite) {
  z_stream z{};
  int r = inflateInit2(&z, kVentanaGzip);
  if (r != Z_OK) return {{}, base::Errorf("gunzip: %s", mensaje(z, r))};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));  // NOLINT
  z.avail_in = static_cast<uInt>(datos.size());
  std::string salida;
  std::array<char, 16384> bloque{};
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(bloque.data());  // NOLINT
    z.avail_out = static_cast<uInt>(bloque.size());
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) {
      // Z_BUF_ERROR means no progress was possible: the input ended before the gzip trailer. Empty
      // input ends here too.
      const std::string msg = r == Z_BUF_ERROR ? std::string("datos truncados") : mensaje(z, r);
      inflateEnd(&z);
      return {{}, base::Errorf("gunzip: %s", msg)};
    }
    salida.append(bloque.data(), bloque.size() - z.avail_out);
    // Checked after each block, so salida exceeds limite by at most 16384 bytes before the call
    // fails; exactly limite bytes are accepted.
    if (salida.size() > limite) {
      inflateEnd(&z);
      return {{}, base::NewError("gunzip: demasiados datos")};
    }
    if (r == Z_STREAM_END) break;
  }
  // Bytes after the trailer, even a second gzip member, make the whole input an error.
  const bool sobra = z.avail_in != 0;
  inflateEnd(&z);
  if (sobra) return {{}, base::NewError("gunzip: datos después del final")};
  return {std::move(salida), {}};
}

}  // namespace client
