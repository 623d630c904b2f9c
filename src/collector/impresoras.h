// The printer inventory: the spooler's printers through WMI, their addresses from the
// TCP/IP ports, the WSD devices in the registry and IP-shaped port names, then the
// network enrichment.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "collector/impresoras_red.h"
#include "collector/reporte.h"
#include "plataforma/registro.h"
#include "plataforma/wmi.h"

namespace collector {

// Reads the installed printers (virtual ones left out) and enriches the network ones. Only a
// failing Win32_Printer query is an error; the list is then empty.
base::Resultado<std::vector<Impresora>> leerImpresoras(plataforma::Wmi& wmi, plataforma::Registro& registro,
                                                       const RedImpresoras& red);

// A port name that means a network printer: IP_..., WSD... or an IPv4-shaped name.
bool esPuertoDeRed(std::string_view puerto);

// The address of every printer that has one, by position in the list.
MapaIPs ipsDeImpresoras(plataforma::Wmi& wmi, plataforma::Registro& registro, const std::vector<Impresora>& lista);

// WSD printers: friendly name in lower case -> host of the device's address.
std::map<std::string, std::string> dispositivosWSD(plataforma::Registro& registro);

// The host of an absolute URL, without port or IPv6 brackets; empty when there is none.
std::string hostDeURL(std::string_view url);

// True for IPv4 dotted-decimal and IPv6 text.
bool esDireccionIP(std::string_view texto);

// The status and error words of the spooler's numbers.
std::string palabraEstado(std::uint64_t printerStatus, std::uint64_t extendedPrinterStatus);
std::string palabraError(std::uint64_t detectedErrorState);

}  // namespace collector
