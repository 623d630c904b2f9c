/*
 * Sends and receives UDP datagrams over Winsock. The UdpWindows constructor starts Winsock and
 * keeps the outcome, which Conectar checks before anything else. Conectar then resolves the host
 * within the caller's limit, opens a socket, connects it to the address found and hands it to a
 * ConexionWindows. From there Enviar sends one datagram per call, and Recibir waits for one until
 * the deadline set by FijarPlazo.
 */
#include "plataforma/windows/udp_windows.h"

#include <cstring>
#include <utility>

#include "base/con_limite.h"
#include "base/formato.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

// Winsock is started once for the process and never cleaned up: a printer query may still
// be running while the process exits.
base::Error iniciarWinsock() {
  // A static local is initialised once even when several threads arrive together. A failure is
  // kept as well, so later calls report it again without another attempt. WSAStartup returns its
  // error code directly, not through WSAGetLastError.
  static const int resultado = [] {
    WSADATA datos{};
    return WSAStartup(MAKEWORD(2, 2), &datos);
  }();
  if (resultado != 0) return ErrorWin32("WSAStartup", static_cast<DWORD>(resultado));
  return {};
}

struct Direccion {
  sockaddr_storage addr{};
  int largo = 0;
  int familia = 0;
};

// Takes the first address only; the rest of the list is not tried if connecting to it fails. The
// address is copied by value because the list belongs to a local of buscar, while the result
// outlives that call.
base::Resultado<Direccion> primera(const ADDRINFOW* lista) {
  if (lista == nullptr) return {{}, base::NewError("sin direcciones")};
  Direccion d;
  std::memcpy(&d.addr, lista->ai_addr, lista->ai_addrlen);
  d.largo = static_cast<int>(lista->ai_addrlen);
  d.familia = lista->ai_family;
  return {d, {}};
}

base::Resultado<Direccion> buscar(const std::wstring& host, const std::wstring& servicio, int banderas) {
  ADDRINFOW pista{};
  pista.ai_socktype = SOCK_DGRAM;
  // The service is always a port number in text, so no service name lookup is needed.
  pista.ai_flags = banderas | AI_NUMERICSERV;
  DireccionesPropias lista;
  if (const int e = GetAddrInfoW(host.c_str(), servicio.c_str(), &pista, lista.put()); e != 0) {
    return {{}, ErrorWin32("GetAddrInfoW", static_cast<DWORD>(e))};
  }
  return primera(lista.get());
}

// GetAddrInfoW within a time limit; the lookup thread owns its inputs and outputs and may
// finish after the caller has given up.
base::Resultado<Direccion> resolver(std::string_view host, std::uint16_t puerto, std::chrono::milliseconds limite) {
  const std::wstring h = Ancho(host);
  const std::wstring servicio = std::to_wstring(puerto);
  if (auto r = buscar(h, servicio, AI_NUMERICHOST); !r.error) return r;

  // The strings are captured by value: after a timeout this function returns while the lookup may
  // still be using them.
  auto r = base::EsperarConLimite([h, servicio] { return buscar(h, servicio, 0); }, limite);
  if (!r) return {{}, base::NewError("resolver: tiempo agotado")};
  if (r->error) return {{}, base::Errorf("resolver: %w", r->error)};
  return *r;
}

base::Error errorSocket(std::string_view llamada) { return ErrorWin32(llamada, static_cast<DWORD>(WSAGetLastError())); }

class ConexionWindows final : public ConexionUdp {
 public:
  ConexionWindows(SocketPropio s, std::string destino) : s_(std::move(s)), destino_(std::move(destino)) {}

  base::Error FijarPlazo(std::chrono::milliseconds desdeAhora) override {
    // The deadline is a fixed point in time, not a limit per call: successive Recibir calls share
    // what is left of it. Enviar does not look at it.
    plazo_ = std::chrono::steady_clock::now() + desdeAhora;
    return {};
  }

  base::Error Enviar(std::string_view datos) override {
    if (send(s_.get(), datos.data(), static_cast<int>(datos.size()), 0) == SOCKET_ERROR) {
      return base::Errorf("udp %s: enviar: %w", destino_, errorSocket("send"));
    }
    return {};
  }

  base::Resultado<std::string> Recibir(std::size_t maxBytes) override {
    while (true) {
      const auto ahora = std::chrono::steady_clock::now();
      if (ahora >= plazo_) return {{}, base::Errorf("udp %s: recibir: tiempo agotado", destino_)};
      // Rounded up, so that a remainder under one microsecond does not become a zero wait and make
      // the loop spin. 1500000 microseconds become 1 s and 500000 µs.
      const auto resta = std::chrono::ceil<std::chrono::microseconds>(plazo_ - ahora).count();
      fd_set lectura;
      FD_ZERO(&lectura);
      FD_SET(s_.get(), &lectura);
      timeval espera{static_cast<long>(resta / 1000000), static_cast<long>(resta % 1000000)};
      // Winsock ignores the first argument. The set and the timeout are built anew on each pass,
      // since select changes the set and the time left shrinks.
      const int n = select(0, &lectura, nullptr, nullptr, &espera);
      if (n == SOCKET_ERROR) return {{}, base::Errorf("udp %s: recibir: %w", destino_, errorSocket("select"))};
      if (n == 0) continue;  // the loop sees the deadline
      std::string datos(maxBytes, '\0');
      const int leidos = recv(s_.get(), datos.data(), static_cast<int>(datos.size()), 0);
      if (leidos == SOCKET_ERROR) {
        // A datagram longer than the buffer arrives cut, as on other systems.
        if (WSAGetLastError() == WSAEMSGSIZE) return {std::move(datos), {}};
        return {{}, base::Errorf("udp %s: recibir: %w", destino_, errorSocket("recv"))};
      }
      // An empty datagram is valid and gives an empty string without an error.
      datos.resize(static_cast<std::size_t>(leidos));
      return {std::move(datos), {}};
    }
  }

 private:
  SocketPropio s_;
  std::string destino_;
  std::chrono::steady_clock::time_point plazo_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace

UdpWindows::UdpWindows() : inicio_(iniciarWinsock()) {}

base::Resultado<std::unique_ptr<ConexionUdp>> UdpWindows::Conectar(std::string_view host, std::uint16_t puerto,
                                                                   std::chrono::milliseconds limite) {
  const std::string destino = TextoDestinoUdp(host, puerto);
  if (inicio_) return {nullptr, base::Errorf("udp %s: %w", destino, inicio_)};
  auto [dir, err] = resolver(host, puerto, limite);
  if (err) return {nullptr, base::Errorf("udp %s: %w", destino, err)};
  SocketPropio s(WSASocketW(dir.familia, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!s) return {nullptr, base::Errorf("udp %s: %w", destino, errorSocket("WSASocketW"))};
  // On a UDP socket this sends nothing: it fixes the peer, so send needs no address and recv takes
  // datagrams from that peer only. Success does not mean that the host is listening.
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&dir.addr), dir.largo) == SOCKET_ERROR) {
    return {nullptr, base::Errorf("udp %s: %w", destino, errorSocket("connect"))};
  }
  return {std::make_unique<ConexionWindows>(std::move(s), destino), {}};
}

}  // namespace plataforma::windows
