/*
 * Holds the report's WMI queries as constant tables, each with a namespace, a class, typed columns
 * and an optional condition. A section passes a table to Consultar and then reads the cells of
 * each row by column position, so the order of a table is part of its contract with the index
 * constants and with the code that reads it. The one query that needs a run-time value, a disk's
 * counters, is built as text by WqlContadoresDeDisco and borrows the namespace and columns of
 * kConsultaContadores.
 */
#include "collector/consultas_wmi.h"

#include "collector/secciones.h"

namespace collector {
namespace {

using plataforma::ConsultaWmi;
using plataforma::kEspacioWmiPorDefecto;
using plataforma::TipoWmi;

// Must stay above the queries: objects in one source file are initialised from top to bottom, and
// those below copy this string. Across source files that order is not fixed, so no static
// initialiser elsewhere may rely on these tables.
const std::string kCimv2(kEspacioWmiPorDefecto);

}  // namespace

// UserName is the user at the console, so WMI may have no value for it, for instance when nobody
// is logged on.
const ConsultaWmi kConsultaEquipo{
    kCimv2,
    "Win32_ComputerSystem",
    {{"Manufacturer", TipoWmi::Texto}, {"Model", TipoWmi::Texto}, {"UserName", TipoWmi::Texto}},
    {}};
const ConsultaWmi kConsultaBios{kCimv2, "Win32_BIOS", {{"SerialNumber", TipoWmi::Texto}}, {}};
const ConsultaWmi kConsultaPlaca{kCimv2, "Win32_BaseBoard", {{"SerialNumber", TipoWmi::Texto}}, {}};
const ConsultaWmi kConsultaProducto{kCimv2, "Win32_ComputerSystemProduct", {{"UUID", TipoWmi::Texto}}, {}};
// ChassisTypes is an array in WMI even when it holds a single type, hence the list type.
const ConsultaWmi kConsultaChasis{kCimv2, "Win32_SystemEnclosure", {{"ChassisTypes", TipoWmi::ListaEnteros}}, {}};

const ConsultaWmi kConsultaSistema{kCimv2,
                                   "Win32_OperatingSystem",
                                   {{"Caption", TipoWmi::Texto},
                                    {"Version", TipoWmi::Texto},
                                    {"BuildNumber", TipoWmi::Texto},
                                    {"OSArchitecture", TipoWmi::Texto},
                                    {"InstallDate", TipoWmi::Instante},
                                    {"LastBootUpTime", TipoWmi::Instante}},
                                   {}};
// InstalledOn is a string in WMI, unlike the real datetime columns of kConsultaSistema, so it is
// read as text and any date has to be parsed from it. There is one row per installed update.
const ConsultaWmi kConsultaRevisiones{kCimv2, "Win32_QuickFixEngineering", {{"InstalledOn", TipoWmi::Texto}}, {}};
// One row per processor package: on a machine with two sockets the core counts are per row and
// have to be added up for a total.
const ConsultaWmi kConsultaProcesador{kCimv2,
                                      "Win32_Processor",
                                      {{"Name", TipoWmi::Texto},
                                       {"NumberOfCores", TipoWmi::Natural},
                                       {"NumberOfLogicalProcessors", TipoWmi::Natural},
                                       {"MaxClockSpeed", TipoWmi::Natural}},
                                      {}};
// One row per memory module, so installed memory is the sum of Capacity over the rows.
const ConsultaWmi kConsultaModulosMemoria{kCimv2,
                                          "Win32_PhysicalMemory",
                                          {{"Capacity", TipoWmi::Natural},
                                           {"Speed", TipoWmi::Natural},
                                           {"Manufacturer", TipoWmi::Texto},
                                           {"PartNumber", TipoWmi::Texto},
                                           {"BankLabel", TipoWmi::Texto},
                                           {"DeviceLocator", TipoWmi::Texto}},
                                          {}};

// The order must match the enum from kObjectId to kHealthStatus: kSize is 6, and Size is the
// seventh column here. A column inserted in the middle without its constant would shift the reads
// after it. DeviceId is text because it is compared as a string with the DeviceId of the counters.
const ConsultaWmi kConsultaDiscos{std::string(kEspacioAlmacenamiento),
                                  "MSFT_PhysicalDisk",
                                  {{"ObjectId", TipoWmi::Texto},
                                   {"DeviceId", TipoWmi::Texto},
                                   {"FriendlyName", TipoWmi::Texto},
                                   {"SerialNumber", TipoWmi::Texto},
                                   {"MediaType", TipoWmi::Natural},
                                   {"BusType", TipoWmi::Natural},
                                   {"Size", TipoWmi::Natural},
                                   {"HealthStatus", TipoWmi::Natural}},
                                  {}};
// Read in two ways, as a plain query over all counters and as the column list for
// WqlContadoresDeDisco, so a change here affects both. The order follows kContDeviceId to
// kReadErrorsTotal.
const ConsultaWmi kConsultaContadores{std::string(kEspacioAlmacenamiento),
                                      "MSFT_StorageReliabilityCounter",
                                      {{"DeviceId", TipoWmi::Texto},
                                       {"Temperature", TipoWmi::Natural},
                                       {"Wear", TipoWmi::Natural},
                                       {"PowerOnHours", TipoWmi::Natural},
                                       {"ReadErrorsTotal", TipoWmi::Natural}},
                                      {}};

// An ObjectId holds backslashes and quotes, which would end or alter the quoted key if left as
// they are. For the id a\b"c the text contains ObjectId="a\\b\"c". The AssocClass condition keeps
// out objects tied to the disk by other associations.
std::string WqlContadoresDeDisco(std::string_view objectId) {
  return "ASSOCIATORS OF {MSFT_PhysicalDisk.ObjectId=\"" + EscaparWql(objectId) +
         "\"} WHERE AssocClass = MSFT_PhysicalDiskToStorageReliabilityCounter";
}

const ConsultaWmi kConsultaBateria{
    kCimv2, "Win32_Battery", {{"EstimatedChargeRemaining", TipoWmi::Natural}, {"BatteryStatus", TipoWmi::Natural}}, {}};
// The capacities and cycles sit in separate classes of root\wmi, and WQL has no joins, so each one
// takes its own query.
const ConsultaWmi kConsultaCapacidadDiseno{
    std::string(kEspacioWmi), "BatteryStaticData", {{"DesignedCapacity", TipoWmi::Natural}}, {}};
const ConsultaWmi kConsultaCapacidadMaxima{
    std::string(kEspacioWmi), "BatteryFullChargedCapacity", {{"FullChargedCapacity", TipoWmi::Natural}}, {}};
const ConsultaWmi kConsultaCiclos{
    std::string(kEspacioWmi), "BatteryCycleCount", {{"CycleCount", TipoWmi::Natural}}, {}};

// The condition is evaluated by WMI, so virtual adapters are not returned as rows. Index is the
// number that Win32_NetworkAdapterConfiguration also carries, which allows an adapter to be
// matched with its addresses.
const ConsultaWmi kConsultaAdaptadores{kCimv2,
                                       "Win32_NetworkAdapter",
                                       {{"Index", TipoWmi::Natural},
                                        {"Name", TipoWmi::Texto},
                                        {"NetConnectionID", TipoWmi::Texto},
                                        {"NetConnectionStatus", TipoWmi::Natural},
                                        {"MACAddress", TipoWmi::Texto},
                                        {"Speed", TipoWmi::Natural},
                                        {"PhysicalAdapter", TipoWmi::Booleano}},
                                       "PhysicalAdapter = TRUE"};
// IPEnabled serves only as a condition and is not among the columns. Addresses, gateways and DNS
// servers are lists, since one adapter may have several of each, IPv4 and IPv6 together.
const ConsultaWmi kConsultaConfiguraciones{kCimv2,
                                           "Win32_NetworkAdapterConfiguration",
                                           {{"Index", TipoWmi::Natural},
                                            {"MACAddress", TipoWmi::Texto},
                                            {"IPAddress", TipoWmi::ListaTextos},
                                            {"DefaultIPGateway", TipoWmi::ListaTextos},
                                            {"DNSServerSearchOrder", TipoWmi::ListaTextos}},
                                           "IPEnabled = TRUE"};

// Windows Server editions lack the SecurityCenter2 namespace, so there this query fails rather
// than giving zero rows.
const ConsultaWmi kConsultaAntivirus{std::string(kEspacioCentroSeguridad),
                                     "AntiVirusProduct",
                                     {{"DisplayName", TipoWmi::Texto}, {"ProductState", TipoWmi::Natural}},
                                     {}};
const ConsultaWmi kConsultaDefender{
    std::string(kEspacioDefender),
    "MSFT_MpComputerStatus",
    {{"RealTimeProtectionEnabled", TipoWmi::Booleano}, {"AntivirusSignatureAge", TipoWmi::Natural}},
    {}};

// These columns have no index constants in the header, so their positions count from Name at 0 to
// DetectedErrorState at 8. Adding new ones at the end keeps the existing positions valid.
const ConsultaWmi kConsultaImpresoras{kCimv2,
                                      "Win32_Printer",
                                      {{"Name", TipoWmi::Texto},
                                       {"DriverName", TipoWmi::Texto},
                                       {"PortName", TipoWmi::Texto},
                                       {"Network", TipoWmi::Booleano},
                                       {"Default", TipoWmi::Booleano},
                                       {"WorkOffline", TipoWmi::Booleano},
                                       {"PrinterStatus", TipoWmi::Natural},
                                       {"ExtendedPrinterStatus", TipoWmi::Natural},
                                       {"DetectedErrorState", TipoWmi::Natural}},
                                      {}};
// Name here is the same port name that Win32_Printer gives as PortName, which leads from a network
// printer to its HostAddress. Printers on other kinds of port, such as USB, have no row.
const ConsultaWmi kConsultaPuertosImpresora{
    kCimv2, "Win32_TCPIPPrinterPort", {{"Name", TipoWmi::Texto}, {"HostAddress", TipoWmi::Texto}}, {}};

}  // namespace collector
