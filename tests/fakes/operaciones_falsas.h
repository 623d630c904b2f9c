// Stand-in for RustDesk as the remote support controller sees it: installing leaves it
// stopped, starting gives an ID, stopping stops it; every call is recorded, and any
// operation can be made to fail.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remoto/controlador.h"

namespace fakes {

class OperacionesFalsas final : public remoto::Operaciones {
 public:
  // Every call is recorded with the state published at that moment, which also shows that
  // the controller's lock is free during the call (Estado() takes it).
  struct Llamada {
    std::string nombre;
    std::string estado;
  };

  base::Error Apagar() override {
    anotar("Apagar");
    if (base::Error e = falla("Apagar")) return e;
    encendido = false;
    return {};
  }
  base::Error AsegurarInicioManual() override {
    anotar("AsegurarInicioManual");
    return falla("AsegurarInicioManual");
  }
  base::Error Configurar(const remoto::Servidor& s) override {
    anotar("Configurar " + s.Host);
    return falla("Configurar");
  }
  base::Resultado<std::string> Encender() override {
    anotar("Encender");
    if (base::Error e = falla("Encender")) return {{}, e};
    encendido = true;
    return {id, {}};
  }
  bool Encendido() override { return encendido; }
  bool Instalado() override { return instalado; }
  base::Error Instalar() override {
    anotar("Instalar");
    if (base::Error e = falla("Instalar")) return e;
    instalado = true;
    encendido = false;
    return {};
  }
  base::Resultado<std::string> LeerID() override {
    anotar("LeerID");
    if (base::Error e = falla("LeerID")) return {{}, e};
    return {id, {}};
  }
  base::Error Preparar() override {
    anotar("Preparar");
    if (base::Error e = falla("Preparar")) return e;
    encendido = false;
    return {};
  }
  bool SesionActiva() override {
    anotar("SesionActiva");
    return sesion;
  }

  // Read by the test only while the loop is at rest.
  std::vector<std::string> Nombres() {
    const std::lock_guard lock(mu_);
    std::vector<std::string> n;
    for (const Llamada& l : llamadas) n.push_back(l.nombre);
    llamadas.clear();
    return n;
  }

  bool instalado = false;
  bool encendido = false;
  bool sesion = false;
  std::string id = "123456789";
  std::map<std::string, std::string> fallos;  // operation -> error text
  std::vector<Llamada> llamadas;
  std::weak_ptr<remoto::Controlador> ctrl;  // weak: the controller holds these operations

 private:
  void anotar(const std::string& nombre) {
    const auto c = ctrl.lock();
    const std::string estado = c ? c->Estado().estado.Estado : "";
    const std::lock_guard lock(mu_);
    llamadas.push_back({nombre, estado});
  }
  base::Error falla(const std::string& op) {
    auto it = fallos.find(op);
    return it == fallos.end() ? base::Error{} : base::NewError(it->second);
  }
  std::mutex mu_;
};

}  // namespace fakes
