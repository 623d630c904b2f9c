// corvialtex-servidor-dev: the development server, by hand or for tests in another process.
//   corvialtex-servidor-dev --dir DIR [--puerto N] [--codigo CODIGO] [--agente ID:TOKEN]
//                           [--espera-pedido MS] [--hilos N] [--archivo-puerto ARCHIVO]
// Listens on 127.0.0.1 only; prints its base URL; stops on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/opciones.h"
#include "servidor_dev.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir, puerto, codigo, agente, espera, hilos, archivoPuerto;
  base::Opciones o("corvialtex-servidor-dev");
  o.Texto("dir", &dir, "reportes-dev", "carpeta donde se guardan los reportes recibidos");
  o.Texto("puerto", &puerto, "0", "puerto en 127.0.0.1 (0: uno libre)");
  o.Texto("codigo", &codigo, "DEV-1234", "código de vinculación aceptado");
  o.Texto("agente", &agente, "", "agente ya vinculado, como ID:TOKEN");
  o.Texto("espera-pedido", &espera, "25000", "milisegundos que se retiene un pedido sin novedades");
  o.Texto("hilos", &hilos, "8", "pedidos atendidos a la vez (cada pedido retenido ocupa uno)");
  o.Texto("archivo-puerto", &archivoPuerto, "", "escribe aquí el puerto al empezar a escuchar");
  if (base::Error e = o.Parsear(args)) {
    std::cerr << e.Mensaje() << "\n" << o.Uso() << "\n";
    return 2;
  }
  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &senales, nullptr);  // before any thread, so that sigwait gets them

  servidor_dev::Servidor s({std::stoi(puerto), dir, std::chrono::milliseconds(std::stoll(espera)), std::stoi(hilos)});
  s.AgregarCodigo(codigo, "Servicio técnico de desarrollo", 0);
  if (const auto dos = agente.find(':'); dos != std::string::npos) {
    s.AgregarAgente({agente.substr(0, dos), agente.substr(dos + 1), "", 0, std::nullopt, false, {}});
  }
  if (base::Error e = s.Iniciar()) {
    std::cerr << e.Mensaje() << "\n";
    return 1;
  }
  if (!archivoPuerto.empty()) {
    const std::string tmp = archivoPuerto + ".tmp";
    std::ofstream(tmp) << s.Puerto() << "\n";
    std::rename(tmp.c_str(), archivoPuerto.c_str());
  }
  std::cout << "servidor de desarrollo en " << s.Url() << " (código " << codigo << ")" << std::endl;
  int senal = 0;
  sigwait(&senales, &senal);
  s.Detener();
  return 0;
}
