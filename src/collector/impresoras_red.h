// Network printer enrichment: every addressed printer is asked over IPP and SNMP at once,
// within one overall deadline, and what it says is written into the printer list.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "collector/ipp.h"
#include "collector/reporte.h"
#include "collector/snmp.h"
#include "collector/suministros_snmp.h"
#include "plataforma/http.h"
#include "plataforma/udp.h"

namespace collector {

// A printer's position in the list -> its address.
using MapaIPs = std::map<std::size_t, std::string>;

// The two queries of one printer and the overall deadline. A query left empty gives no data.
// A printer task that outlives the deadline keeps its own copy of this, so the queries must
// own what they use (the platform objects are held by shared pointers).
struct RedImpresoras {
  std::function<base::Resultado<AtributosIPP>(const std::string& direccion)> ipp;
  std::function<base::Resultado<MapaSNMP>(const std::string& direccion)> snmp;
  // The supplies over SNMP, asked only of a printer that gave none over IPP: whether the
  // printer answered the SNMP query, and the time by which it must be done.
  std::function<base::Resultado<std::vector<Tinta>>(const std::string& direccion, bool respondioSnmp,
                                                    std::chrono::steady_clock::time_point limite)>
      suministros;
  std::chrono::milliseconds plazo{12000};
  // A stop ends the wait for the printers before the deadline (the service is stopping).
  std::stop_token parar;
};

// The queries over the real protocols. Either client may be null: that protocol is skipped.
RedImpresoras NuevaRedImpresoras(std::shared_ptr<plataforma::ClienteHttp> http, std::shared_ptr<plataforma::Udp> udp,
                                 AjustesIPP ajustesIPP = {}, AjustesSNMP ajustesSNMP = {});

// Asks the printer at direccion over both protocols side by side and fills impresora. When
// IPP gives no supplies, they are read over SNMP, within the deadline (plazo) from the call.
void ConsultarImpresoraRed(const RedImpresoras& red, const std::string& direccion, Impresora& impresora);

// Queries every printer of ips and writes the answers that arrived before the deadline (or
// the stop) into lista, then merges local printers with their network twin. When it returns,
// no task touches lista any more.
void CompletarImpresorasRed(const RedImpresoras& red, std::vector<Impresora>& lista, const MapaIPs& ips);

// A local printer of the same model as exactly one queried network printer gets its data.
void UnirDuplicadas(std::vector<Impresora>& lista);

}  // namespace collector
