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
base::Resultado<std::vector<Impresora>> LeerImpresoras(plataforma::Wmi& wmi, plataforma::Registro& registro,
                                                       const RedImpresoras& red);

// A port name that means a network printer: IP_..., WSD... or an IPv4-shaped name.
bool EsPuertoDeRed(std::string_view puerto);

// The address of every printer that has one, by position in the list.
MapaIPs IpsDeImpresoras(plataforma::Wmi& wmi, plataforma::Registro& registro, const std::vector<Impresora>& lista);

// WSD printers: friendly name in lower case -> host of the device's address.
std::map<std::string, std::string> DispositivosWsd(plataforma::Registro& registro);

// The host of an absolute URL, without port or IPv6 brackets; empty when there is none.
std::string HostDeUrl(std::string_view url);

// True for IPv4 dotted-decimal and IPv6 text.
bool EsDireccionIp(std::string_view texto);

// The status and error words of the spooler's numbers.
std::string PalabraEstado(std::uint64_t printerStatus, std::uint64_t extendedPrinterStatus);
std::string PalabraError(std::uint64_t detectedErrorState);

}  // namespace collector
