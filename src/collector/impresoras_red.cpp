#include "collector/impresoras_red.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/texto.h"

namespace collector {
namespace {

struct ImpresoraConsultada {  // a printer as its task left it, at its place in the list
  std::size_t i = 0;
  Impresora p;
};

// What the printer tasks share with the caller: the results delivered so far and the count
// of tasks still running. Every task holds it, so a task that ends after the caller has
// returned still has somewhere to put its result, which nobody reads any more.
struct Buzon {
  std::mutex mu;
  std::condition_variable_any listo;
  std::size_t pendientes = 0;
  std::vector<ImpresoraConsultada> resultados;  // room for every task: depositing never waits

  void Terminar(std::optional<ImpresoraConsultada> r) {
    const std::lock_guard lock(mu);
    if (r) resultados.push_back(std::move(*r));
    --pendientes;
    listo.notify_all();
  }
};

// One printer: its own copies of everything, so that it may outlive the call.
void tareaImpresora(const std::shared_ptr<Buzon>& buzon, const RedImpresoras& red, std::size_t i,
                    const std::string& direccion, Impresora copia) {
  std::optional<ImpresoraConsultada> r;
  try {
    ConsultarImpresoraRed(red, direccion, copia);
    r = ImpresoraConsultada{i, std::move(copia)};
  } catch (...) {  // NOLINT(bugprone-empty-catch): a failed printer delivers nothing
  }
  buzon->Terminar(std::move(r));
}

}  // namespace

RedImpresoras NuevaRedImpresoras(std::shared_ptr<plataforma::ClienteHttp> http, std::shared_ptr<plataforma::Udp> udp,
                                 AjustesIPP ajustesIPP, AjustesSNMP ajustesSNMP) {
  RedImpresoras red;
  if (http) {
    red.ipp = [http, ajustesIPP](const std::string& direccion) { return IppConsultar(*http, direccion, ajustesIPP); };
  }
  if (udp) {
    red.snmp = [udp, ajustesSNMP](const std::string& direccion) { return SnmpConsultar(*udp, direccion, ajustesSNMP); };
    red.suministros = [udp, ajustesSNMP](const std::string& direccion, bool respondio,
                                         std::chrono::steady_clock::time_point limite) {
      auto [lectura, err] = SnmpSuministros(*udp, direccion, ajustesSNMP, respondio ? kSnmpV2c : kSnmpV1, limite);
      return base::Resultado<std::vector<Tinta>>{std::move(lectura.tintas), err};
    };
  }
  return red;
}

void ConsultarImpresoraRed(const RedImpresoras& red, const std::string& direccion, Impresora& impresora) {
  const auto inicio = std::chrono::steady_clock::now();
  impresora.IP = direccion;
  std::optional<AtributosIPP> ipp;
  std::optional<MapaSNMP> snmp;
  std::optional<std::vector<Tinta>> suministros;
  std::exception_ptr falloIPP;
  std::mutex mu;
  std::condition_variable ippTermino;
  bool ippHecho = false;
  {
    // IPP on its own thread, SNMP on this one; the thread is joined before anything else.
    const std::jthread hilo([&] {
      try {
        if (red.ipp) {
          auto [atributos, err] = red.ipp(direccion);
          if (!err) ipp = std::move(atributos);
        }
      } catch (...) {
        falloIPP = std::current_exception();
      }
      const std::lock_guard lock(mu);
      ippHecho = true;
      ippTermino.notify_all();
    });
    bool respondio = false;
    if (red.snmp) {
      auto [mapa, err] = red.snmp(direccion);
      respondio = SnmpRespondio(err);
      if (!err) snmp = std::move(mapa);
    }
    if (red.suministros) {
      // The supplies walk waits for IPP's answer, but only for two thirds of the deadline:
      // a slow IPP then runs beside the walk, and its supplies still win if they come.
      bool conTintasIpp = false;
      {
        std::unique_lock lock(mu);
        ippTermino.wait_until(lock, inicio + red.plazo * 2 / 3, [&] { return ippHecho; });
        conTintasIpp = ippHecho && ipp && TieneTintasIpp(*ipp);
      }
      if (!conTintasIpp) {
        auto [tintas, err] = red.suministros(direccion, respondio, inicio + red.plazo * 9 / 10);
        if (!err) suministros = std::move(tintas);
      }
    }
  }
  if (falloIPP) std::rethrow_exception(falloIPP);
  if (ipp) AplicarIpp(*ipp, impresora);
  AplicarSnmp(snmp, impresora);
  if (suministros && !(ipp && TieneTintasIpp(*ipp))) {
    impresora.Tintas.insert(impresora.Tintas.end(), suministros->begin(), suministros->end());
  }
}

void CompletarImpresorasRed(const RedImpresoras& red, std::vector<Impresora>& lista, const MapaIPs& ips) {
  if (ips.empty()) return;
  const auto buzon = std::make_shared<Buzon>();
  buzon->resultados.reserve(ips.size());
  const auto limite = std::chrono::steady_clock::now() + red.plazo;
  for (const auto& [i, direccion] : ips) {
    if (i >= lista.size()) continue;
    {
      const std::lock_guard lock(buzon->mu);
      ++buzon->pendientes;
    }
    try {
      std::thread(tareaImpresora, buzon, red, i, direccion, lista[i]).detach();
    } catch (...) {  // no thread to be had: this printer stays as it is
      buzon->Terminar(std::nullopt);
    }
  }

  std::vector<ImpresoraConsultada> llegados;
  {
    std::unique_lock lock(buzon->mu);
    buzon->listo.wait_until(lock, red.parar, limite, [&] { return buzon->pendientes == 0; });
    llegados.swap(buzon->resultados);  // what came later is never read
  }
  for (ImpresoraConsultada& r : llegados) lista.at(r.i) = std::move(r.p);
  UnirDuplicadas(lista);
}

void UnirDuplicadas(std::vector<Impresora>& lista) {
  for (Impresora& local : lista) {
    if (!local.IP.empty() || local.EnRed) continue;
    const Impresora* gemela = nullptr;
    int coincidencias = 0;
    for (const Impresora& red : lista) {
      if (red.IP.empty() || red.Modelo.empty()) continue;
      if (base::IgualSinMayusculas(red.Modelo, local.Nombre) || base::IgualSinMayusculas(red.Modelo, local.Driver)) {
        gemela = &red;
        ++coincidencias;
      }
    }
    if (coincidencias != 1) continue;
    local.Fabricante = gemela->Fabricante;
    local.Modelo = gemela->Modelo;
    local.Serie = gemela->Serie;
    local.Firmware = gemela->Firmware;
    local.ContadorPaginas = gemela->ContadorPaginas;
    local.Tintas = gemela->Tintas;
    local.Alertas = gemela->Alertas;
    local.DatosDe = gemela->Nombre;
  }
}

}  // namespace collector
