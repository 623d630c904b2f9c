// The development server: speaks the agent's four calls on 127.0.0.1 only, keeps every
// report it receives as a file, and can be told to misbehave (refuse reports, revoke a token,
// answer 404 to polls and support uploads, stall, send malformed answers). Tests drive it
// in-process through this class or, from another process, through its /control/ calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace servidor_dev {

struct Opciones {
  int puerto = 0;  // 0: any free port
  std::filesystem::path dirReportes;
  std::chrono::milliseconds esperaPedido{1000};  // how long a long poll is held without news
  // Requests served at once on each port: every held long poll takes one.
  int hilos = 8;
};

// One request as the server read it (the body un-gzipped).
struct Recibido {
  std::string metodo;
  std::string ruta;
  std::multimap<std::string, std::string> cabeceras;
  std::string cuerpo;
};

// An answer forced on one of the four calls ("vincular", "reporte", "soporte-remoto",
// "pedido"), instead of the normal one.
struct Forzado {
  int estado = 200;
  std::string cuerpo;
  std::chrono::milliseconds demora{0};  // held this long before answering
  int veces = -1;                       // how many requests it applies to; -1: all
};

struct Agente {
  std::string id;
  std::string token;
  std::string empresa;
  std::int64_t intervalo = 0;    // sent in answers when not 0
  std::optional<bool> continuo;  // sent in answers when set
  bool revocado = false;
  std::string ultimoEstadoSoporte;  // JSON of the last support-state upload
};

class Servidor {
 public:
  explicit Servidor(Opciones opciones);
  ~Servidor();
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  // Binds 127.0.0.1 and starts serving in a thread of its own.
  base::Error Iniciar();
  // Also serves on this port (as if a second server came up there).
  base::Error EscucharTambien(int puerto);
  void Detener();
  int Puerto() const;
  std::string Url() const;  // http://127.0.0.1:<port>/api

  // An enrollment code: each use hands out a new agent (or the given identifier and token).
  void AgregarCodigo(const std::string& codigo, const std::string& empresa = "", std::int64_t intervalo = 0);
  // A known agent, as if it had enrolled.
  void AgregarAgente(const Agente& agente);
  void Revocar(const std::string& token);
  void Forzar(const std::string& llamada, const Forzado& forzado);
  void Liberar(const std::string& llamada);
  // The next long poll of that token answers this, at once (a held one included).
  void EncolarPedido(const std::string& token, const std::string& json, int estado = 200);

  std::vector<Recibido> Recibidos() const;
  std::optional<Agente> BuscarAgente(const std::string& token) const;
  // The report files kept for an agent, oldest first.
  std::vector<std::filesystem::path> Reportes(const std::string& agenteId) const;

  struct Estado;

 private:
  std::shared_ptr<Estado> estado_;
};

}  // namespace servidor_dev
