// The WMI queries of the report, one definition each (namespace, class, the columns its rows
// are read by, condition), from which each query's text is made. The sections, the fakes'
// answers and the tests all take them from here. Where index constants are given, they name
// a query's columns in the order of its table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "plataforma/wmi.h"

namespace collector {

inline constexpr std::string_view kEspacioAlmacenamiento = "root\\Microsoft\\Windows\\Storage";
inline constexpr std::string_view kEspacioWmi = "root\\wmi";
inline constexpr std::string_view kEspacioCentroSeguridad = "root\\SecurityCenter2";
inline constexpr std::string_view kEspacioDefender = "root\\Microsoft\\Windows\\Defender";

// The machine: maker, model and user; serial numbers; UUID; chassis.
extern const plataforma::ConsultaWmi kConsultaEquipo;
extern const plataforma::ConsultaWmi kConsultaBios;
extern const plataforma::ConsultaWmi kConsultaPlaca;
extern const plataforma::ConsultaWmi kConsultaProducto;
extern const plataforma::ConsultaWmi kConsultaChasis;

// The operating system, its updates, the processors and the memory modules.
extern const plataforma::ConsultaWmi kConsultaSistema;
extern const plataforma::ConsultaWmi kConsultaRevisiones;
extern const plataforma::ConsultaWmi kConsultaProcesador;
extern const plataforma::ConsultaWmi kConsultaModulosMemoria;

// Physical disks and their reliability counters.
enum : std::size_t { kObjectId, kDeviceId, kFriendlyName, kSerialNumber, kMediaType, kBusType, kSize, kHealthStatus };
extern const plataforma::ConsultaWmi kConsultaDiscos;
enum : std::size_t { kContDeviceId, kTemperature, kWear, kPowerOnHours, kReadErrorsTotal };
extern const plataforma::ConsultaWmi kConsultaContadores;
// The counters of one disk, by its ObjectId, through their association: read by the columns
// of kConsultaContadores, in its namespace.
std::string WqlContadoresDeDisco(std::string_view objectId);

// The battery, and its capacities and cycles (one column each).
extern const plataforma::ConsultaWmi kConsultaBateria;
extern const plataforma::ConsultaWmi kConsultaCapacidadDiseno;
extern const plataforma::ConsultaWmi kConsultaCapacidadMaxima;
extern const plataforma::ConsultaWmi kConsultaCiclos;

// Physical network adapters, and the configurations of those with IP.
enum : std::size_t { kIndex, kName, kNetConnectionID, kNetConnectionStatus, kMACAddress, kSpeed, kPhysicalAdapter };
extern const plataforma::ConsultaWmi kConsultaAdaptadores;
enum : std::size_t { kConfIndex, kConfMAC, kIPAddress, kDefaultIPGateway, kDNSServerSearchOrder };
extern const plataforma::ConsultaWmi kConsultaConfiguraciones;

// Antivirus products, and Defender's own state.
extern const plataforma::ConsultaWmi kConsultaAntivirus;
extern const plataforma::ConsultaWmi kConsultaDefender;

// Printers, and their TCP/IP ports.
extern const plataforma::ConsultaWmi kConsultaImpresoras;
extern const plataforma::ConsultaWmi kConsultaPuertosImpresora;

}  // namespace collector
