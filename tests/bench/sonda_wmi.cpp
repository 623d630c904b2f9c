// The bare minimum that a report needs from WMI, for comparison with "collect": the same
// queries in the same order, and the same one-second processor sample, with plain COM and
// nothing else (no conversion into a report, no JSON). Prints how many rows it read; with
// "--tiempos", also what each connection and each query took (on standard error).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>.
#include <wbemidl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Consulta {
  const wchar_t* espacio;
  std::wstring wql;
  std::vector<const wchar_t*> columnas;
};

IWbemLocator* localizador = nullptr;
std::map<std::wstring, IWbemServices*> conexiones;
bool tiempos = false;

// Milliseconds since `desde`.
double Ms(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - desde).count();
}

IWbemServices* Conectar(const wchar_t* espacio) {
  auto it = conexiones.find(espacio);
  if (it != conexiones.end()) return it->second;
  IWbemServices* s = nullptr;
  const auto inicio = std::chrono::steady_clock::now();
  BSTR nombre = SysAllocString(espacio);
  if (FAILED(localizador->ConnectServer(nombre, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &s))) s = nullptr;
  SysFreeString(nombre);
  if (tiempos) std::fprintf(stderr, "%9.2f ms  ConnectServer(%ls)\n", Ms(inicio), espacio);
  if (s != nullptr) {
    CoSetProxyBlanket(s, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  }
  conexiones[espacio] = s;
  return s;
}

// Runs the query and reads every column of every row; returns the rows, or the text of the
// first column of each row in textos when asked.
int Correr(const Consulta& c, std::vector<std::wstring>* textos = nullptr) {
  IWbemServices* s = Conectar(c.espacio);
  if (s == nullptr) return 0;
  const auto inicio = std::chrono::steady_clock::now();
  BSTR lenguaje = SysAllocString(L"WQL");
  BSTR texto = SysAllocString(c.wql.c_str());
  IEnumWbemClassObject* filas = nullptr;
  const HRESULT hr =
      s->ExecQuery(lenguaje, texto, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &filas);
  SysFreeString(lenguaje);
  SysFreeString(texto);
  if (FAILED(hr) || filas == nullptr) return 0;
  int n = 0;
  for (;;) {
    IWbemClassObject* o = nullptr;
    ULONG devueltos = 0;
    if (filas->Next(30000, 1, &o, &devueltos) != WBEM_S_NO_ERROR || devueltos == 0) break;
    ++n;
    for (std::size_t i = 0; i < c.columnas.size(); ++i) {
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(o->Get(c.columnas[i], 0, &v, nullptr, nullptr)) && i == 0 && textos != nullptr) {
        textos->push_back(v.vt == VT_BSTR && v.bstrVal != nullptr ? v.bstrVal : L"");
      }
      VariantClear(&v);
    }
    o->Release();
  }
  filas->Release();
  if (tiempos) std::fprintf(stderr, "%9.2f ms  %d filas  %ls\n", Ms(inicio), n, c.wql.substr(0, 70).c_str());
  return n;
}

unsigned long long Ticks(const FILETIME& f) {
  return (static_cast<unsigned long long>(f.dwHighDateTime) << 32U) | f.dwLowDateTime;
}

double UsoCPU() {
  FILETIME i1, k1, u1, i2, k2, u2;
  GetSystemTimes(&i1, &k1, &u1);
  Sleep(1000);
  GetSystemTimes(&i2, &k2, &u2);
  const auto total = static_cast<double>(Ticks(k2) - Ticks(k1) + Ticks(u2) - Ticks(u1));
  const auto inactivo = static_cast<double>(Ticks(i2) - Ticks(i1));
  return total > 0 ? 100.0 * (total - inactivo) / total : 0;
}

std::wstring Escapar(const std::wstring& t) {
  std::wstring r;
  for (wchar_t c : t) {
    if (c == L'\\' || c == L'"') r += L'\\';
    r += c;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  tiempos = argc > 1 && std::strcmp(argv[1], "--tiempos") == 0;
  const auto inicio = std::chrono::steady_clock::now();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                       EOAC_NONE, nullptr);
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&localizador)))) {
    return 1;
  }
  if (tiempos) std::fprintf(stderr, "%9.2f ms  COM y CoCreateInstance(WbemLocator)\n", Ms(inicio));
  const wchar_t* cimv2 = L"root\\cimv2";
  const wchar_t* almacenamiento = L"root\\Microsoft\\Windows\\Storage";
  const wchar_t* wmi = L"root\\wmi";
  int filas = 0;

  filas += Correr({cimv2,
                   L"SELECT Manufacturer, Model, UserName FROM Win32_ComputerSystem",
                   {L"Manufacturer", L"Model", L"UserName"}});
  filas += Correr({cimv2, L"SELECT SerialNumber FROM Win32_BIOS", {L"SerialNumber"}});
  filas += Correr({cimv2, L"SELECT SerialNumber FROM Win32_BaseBoard", {L"SerialNumber"}});
  filas += Correr({cimv2, L"SELECT UUID FROM Win32_ComputerSystemProduct", {L"UUID"}});
  filas += Correr({cimv2, L"SELECT ChassisTypes FROM Win32_SystemEnclosure", {L"ChassisTypes"}});
  filas += Correr({cimv2,
                   L"SELECT Caption, Version, BuildNumber, OSArchitecture, InstallDate, LastBootUpTime FROM "
                   L"Win32_OperatingSystem",
                   {L"Caption", L"Version", L"BuildNumber", L"OSArchitecture", L"InstallDate", L"LastBootUpTime"}});
  filas += Correr({cimv2, L"SELECT InstalledOn FROM Win32_QuickFixEngineering", {L"InstalledOn"}});
  filas += Correr({cimv2,
                   L"SELECT Name, NumberOfCores, NumberOfLogicalProcessors, MaxClockSpeed FROM Win32_Processor",
                   {L"Name", L"NumberOfCores", L"NumberOfLogicalProcessors", L"MaxClockSpeed"}});
  const auto muestra = std::chrono::steady_clock::now();
  const double uso = UsoCPU();
  if (tiempos) std::fprintf(stderr, "%9.2f ms  muestra del procesador\n", Ms(muestra));
  filas +=
      Correr({cimv2,
              L"SELECT Capacity, Speed, Manufacturer, PartNumber, BankLabel, DeviceLocator FROM Win32_PhysicalMemory",
              {L"Capacity", L"Speed", L"Manufacturer", L"PartNumber", L"BankLabel", L"DeviceLocator"}});
  std::vector<std::wstring> objetos;
  filas += Correr({almacenamiento,
                   L"SELECT ObjectId, DeviceId, FriendlyName, SerialNumber, MediaType, BusType, Size, HealthStatus "
                   L"FROM MSFT_PhysicalDisk",
                   {L"ObjectId", L"DeviceId", L"FriendlyName", L"SerialNumber", L"MediaType", L"BusType", L"Size",
                    L"HealthStatus"}},
                  &objetos);
  const std::vector<const wchar_t*> contadores = {L"DeviceId", L"Temperature", L"Wear", L"PowerOnHours",
                                                  L"ReadErrorsTotal"};
  filas += Correr({almacenamiento,
                   L"SELECT DeviceId, Temperature, Wear, PowerOnHours, ReadErrorsTotal FROM "
                   L"MSFT_StorageReliabilityCounter",
                   contadores});
  for (const std::wstring& objeto : objetos) {
    if (objeto.empty()) continue;
    filas += Correr({almacenamiento,
                     L"ASSOCIATORS OF {MSFT_PhysicalDisk.ObjectId=\"" + Escapar(objeto) +
                         L"\"} WHERE AssocClass = MSFT_PhysicalDiskToStorageReliabilityCounter",
                     contadores});
  }
  if (Correr({cimv2,
              L"SELECT EstimatedChargeRemaining, BatteryStatus FROM Win32_Battery",
              {L"EstimatedChargeRemaining", L"BatteryStatus"}}) > 0) {
    filas += 1;
    filas += Correr({wmi, L"SELECT DesignedCapacity FROM BatteryStaticData", {L"DesignedCapacity"}});
    filas += Correr({wmi, L"SELECT FullChargedCapacity FROM BatteryFullChargedCapacity", {L"FullChargedCapacity"}});
    filas += Correr({wmi, L"SELECT CycleCount FROM BatteryCycleCount", {L"CycleCount"}});
  }
  filas += Correr(
      {cimv2,
       L"SELECT Index, Name, NetConnectionID, NetConnectionStatus, MACAddress, Speed, PhysicalAdapter "
       L"FROM Win32_NetworkAdapter WHERE PhysicalAdapter = TRUE",
       {L"Index", L"Name", L"NetConnectionID", L"NetConnectionStatus", L"MACAddress", L"Speed", L"PhysicalAdapter"}});
  filas += Correr({cimv2,
                   L"SELECT Index, MACAddress, IPAddress, DefaultIPGateway, DNSServerSearchOrder FROM "
                   L"Win32_NetworkAdapterConfiguration WHERE IPEnabled = TRUE",
                   {L"Index", L"MACAddress", L"IPAddress", L"DefaultIPGateway", L"DNSServerSearchOrder"}});
  filas += Correr({L"root\\SecurityCenter2",
                   L"SELECT DisplayName, ProductState FROM AntiVirusProduct",
                   {L"DisplayName", L"ProductState"}});
  filas += Correr({L"root\\Microsoft\\Windows\\Defender",
                   L"SELECT RealTimeProtectionEnabled, AntivirusSignatureAge FROM MSFT_MpComputerStatus",
                   {L"RealTimeProtectionEnabled", L"AntivirusSignatureAge"}});

  for (auto& [espacio, s] : conexiones) {
    if (s != nullptr) s->Release();
  }
  localizador->Release();
  CoUninitialize();
  if (tiempos) std::fprintf(stderr, "%9.2f ms  en total\n", Ms(inicio));
  std::printf("%d filas, cpu %.1f%%\n", filas, uso);
  return 0;
}
