/*
 * Builds the list of real printers from the spooler's rows and finds an address for those that
 * have one. LeerImpresoras filters and fills the list first, has IpsDeImpresoras map positions to
 * addresses, and gives both to CompletarImpresorasRed. Because a position is the only link between
 * a printer and its address, the list must not be filtered or reordered between those steps. Names
 * are matched through lower-case keys, so both the side that stores and the side that looks up
 * must fold them.
 */
#include "collector/impresoras.h"
#include "base/texto.h"
#include "collector/consultas_wmi.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace collector {
namespace {

// Searched as substrings of the lower-cased name and driver, so entries must be in lower case, and
// one hit in either text drops the printer.
constexpr std::array<std::string_view, 5> kPalabrasVirtuales = {"microsoft print to pdf", "microsoft xps", "onenote",
                                                                "fax", "pdf"};

constexpr std::array<std::pair<std::uint64_t, std::string_view>, 5> kEstados = {{
    {3, "LISTA"},
    {4, "IMPRIMIENDO"},
    {5, "CALENTANDO"},
    {6, "DETENIDA"},
    {7, "SIN_CONEXION"},
}};

// Consulted only when the plain status has no word in kEstados.
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 10> kEstadosExtendidos = {{
    {3, "LISTA"},
    {4, "IMPRIMIENDO"},
    {5, "CALENTANDO"},
    {6, "DETENIDA"},
    {7, "SIN_CONEXION"},
    {8, "PAUSADA"},
    {9, "ERROR"},
    {10, "OCUPADA"},
    {11, "NO_DISPONIBLE"},
    {15, "AHORRO_ENERGIA"},
}};

constexpr std::array<std::pair<std::uint64_t, std::string_view>, 9> kErrores = {{
    {3, "POCO_PAPEL"},
    {4, "SIN_PAPEL"},
    {5, "POCO_TONER"},
    {6, "SIN_TONER"},
    {7, "PUERTA_ABIERTA"},
    {8, "ATASCO"},
    {9, "SIN_CONEXION"},
    {10, "REQUIERE_SERVICIO"},
    {11, "BANDEJA_LLENA"},
}};

// An empty word means not found, so no table may hold an empty word of its own.
template <std::size_t N>
std::string_view buscar(const std::array<std::pair<std::uint64_t, std::string_view>, N>& tabla, std::uint64_t n) {
  for (const auto& [clave, palabra] : tabla) {
    if (clave == n) return palabra;
  }
  return {};
}

// Reads one part per turn: digits, then the end of the text or a dot. Success needs the text to
// end right after the fourth part, so "1.2.3" and a trailing dot both fail.
bool esIPv4(std::string_view s) {
  int partes = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t digitos = 0;
    unsigned valor = 0;
    // Takes up to four digits, one more than is legal, so a part that is too long is noticed while
    // valor stays far from overflow.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0 && digitos < 4) {
      valor = valor * 10 + static_cast<unsigned>(s[i] - '0');
      ++digitos;
      ++i;
    }
    // No leading zeros, as the usual parsers now refuse them (they once meant octal).
    if (digitos == 0 || digitos > 3 || valor > 255 || (digitos > 1 && s[i - digitos] == '0')) return false;
    ++partes;
    if (i == s.size()) return partes == 4;
    if (s[i] != '.' || partes == 4) return false;
    ++i;
  }
}

// Counts 16-bit groups and notes whether "::" appeared. Without it there must be exactly 8 groups;
// with it at most 7, since it stands for at least one. A zone suffix or brackets make it fail.
bool esIPv6(std::string_view s) {
  if (s.size() < 2) return false;
  int grupos = 0;
  bool compresion = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    compresion = true;
    i = 2;
    // "::" alone is a whole address.
    if (i == s.size()) return true;
  } else if (s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    std::size_t fin = i;
    while (fin < s.size() && std::isxdigit(static_cast<unsigned char>(s[fin])) != 0) ++fin;
    if (fin < s.size() && s[fin] == '.') {  // an IPv4 address at the end takes two groups
      // The rest of the text must be an IPv4 address, so nothing can follow it.
      if (!esIPv4(s.substr(i))) return false;
      grupos += 2;
      i = s.size();
      break;
    }
    // No digits here means a stray colon or a foreign character; more than four would not fit a
    // group.
    if (fin == i || fin - i > 4) return false;
    ++grupos;
    i = fin;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    if (i + 1 < s.size() && s[i + 1] == ':') {
      // A second "::" would make the number of missing groups ambiguous.
      if (compresion) return false;
      compresion = true;
      i += 2;
      // Ending in "::" is legal, as in "1::", unlike the single colon refused below.
      if (i == s.size()) break;
    } else {
      ++i;
      if (i == s.size()) return false;  // a lone trailing colon
    }
  }
  return compresion ? grupos < 8 : grupos == 8;
}

}  // namespace

// The plain status goes first: (4, 9) gives IMPRIMIENDO, (2, 9) falls through to ERROR, and (2, 2)
// gives DESCONOCIDO.
std::string PalabraEstado(std::uint64_t printerStatus, std::uint64_t extendedPrinterStatus) {
  if (const std::string_view p = buscar(kEstados, printerStatus); !p.empty()) return std::string(p);
  if (const std::string_view p = buscar(kEstadosExtendidos, extendedPrinterStatus); !p.empty()) return std::string(p);
  return "DESCONOCIDO";
}

// A number without a word gives an empty string, which AplicarIpp ranks below every listed alert.
std::string PalabraError(std::uint64_t detectedErrorState) { return std::string(buscar(kErrores, detectedErrorState)); }

bool EsPuertoDeRed(std::string_view puerto) {
  const std::string mayus = base::Mayusculas(puerto);
  // Three dots are enough; the digits are not checked, so a port name with a suffix after the
  // address still counts.
  return mayus.starts_with("IP_") || mayus.starts_with("WSD") || std::count(puerto.begin(), puerto.end(), '.') == 3;
}

bool EsDireccionIp(std::string_view texto) { return esIPv4(texto) || esIPv6(texto); }

std::string HostDeUrl(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7F) return {};
  }
  const std::size_t esquema = url.find("://");
  if (esquema == std::string_view::npos || esquema == 0) return {};
  std::string_view autoridad = url.substr(esquema + 3);
  // find_first_of gives npos when no path, query or fragment follows; min turns that into the full
  // length.
  autoridad = autoridad.substr(0, std::min(autoridad.find_first_of("/?#"), autoridad.size()));
  // Drops user information up to the last @, before the port is looked for, since a password may
  // hold a colon.
  if (const std::size_t arroba = autoridad.rfind('@'); arroba != std::string_view::npos) {
    autoridad.remove_prefix(arroba + 1);
  }
  // Brackets are handled before the port, because the colons inside them belong to the address.
  if (autoridad.starts_with('[')) {
    const std::size_t cierre = autoridad.find(']');
    if (cierre == std::string_view::npos) return {};
    return std::string(autoridad.substr(1, cierre - 1));
  }
  if (const std::size_t dosPuntos = autoridad.rfind(':'); dosPuntos != std::string_view::npos) {
    const std::string_view puerto = autoridad.substr(dosPuntos + 1);
    // A colon with nothing after it passes as an empty port: "host:" gives "host".
    if (!std::all_of(puerto.begin(), puerto.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    autoridad = autoridad.substr(0, dosPuntos);
  }
  return std::string(autoridad);
}

std::map<std::string, std::string> DispositivosWsd(plataforma::Registro& registro) {
  constexpr std::string_view kProveedor = "SYSTEM\\CurrentControlSet\\Enum\\SWD\\DAFWSDProvider";
  std::map<std::string, std::string> mapa;
  auto [subclaves, err] = registro.Subclaves(kProveedor);
  if (err) return mapa;
  for (const std::string& subclave : subclaves) {
    const std::string clave = std::string(kProveedor) + "\\" + subclave;
    auto [nombre, errNombre] = registro.LeerTexto(clave, "FriendlyName");
    auto [ubicacion, errUbicacion] = registro.LeerTexto(clave, "LocationInformation");
    const std::string amigable = errNombre ? std::string() : nombre.value_or("");
    const std::string host = HostDeUrl(errUbicacion ? std::string() : ubicacion.value_or(""));
    // Both values are needed: the name is the key to look up by and the host is the result.
    if (host.empty() || amigable.empty()) continue;
    // When two devices share a name, the one read last stays.
    mapa[base::Minusculas(amigable)] = host;
  }
  return mapa;
}

// Three sources in order: the host configured for the port, the WSD device with the printer's
// name, then an address in the port name itself. A printer that none of them serves gets no entry.
// The host of a port is taken as it stands and may be a name instead of an address.
MapaIPs IpsDeImpresoras(plataforma::Wmi& wmi, plataforma::Registro& registro, const std::vector<Impresora>& lista) {
  std::map<std::string, std::string> puertos;
  if (auto [filas, err] = wmi.Consultar(kConsultaPuertosImpresora); !err) {
    for (const plataforma::FilaWmi& f : filas) {
      if (std::string host = f.Texto(1); !host.empty()) puertos[base::Minusculas(f.Texto(0))] = std::move(host);
    }
  }
  const std::map<std::string, std::string> wsd = DispositivosWsd(registro);

  MapaIPs ips;
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const Impresora& p = lista[i];
    std::string_view desnudo = p.Puerto;
    // The name without its colon serves only the prefix and address tests; the port lookup below
    // uses the full name.
    if (desnudo.ends_with(':')) desnudo.remove_suffix(1);
    if (auto it = puertos.find(base::Minusculas(p.Puerto)); it != puertos.end() && !it->second.empty()) {
      ips[i] = it->second;
      continue;
    }
    std::string mayus = base::Mayusculas(desnudo);
    if (mayus.starts_with("WSD")) {
      if (auto it = wsd.find(base::Minusculas(p.Nombre)); it != wsd.end() && !it->second.empty()) {
        ips[i] = it->second;
        continue;
      }
    }
    // What follows the prefix counts only if it is an address: "IP_OFFICE" gives no entry.
    if (mayus.starts_with("IP_")) mayus.erase(0, 3);
    if (EsDireccionIp(mayus)) ips[i] = mayus;
  }
  return ips;
}

base::Resultado<std::vector<Impresora>> LeerImpresoras(plataforma::Wmi& wmi, plataforma::Registro& registro,
                                                       const RedImpresoras& red) {
  auto [filas, err] = wmi.Consultar(kConsultaImpresoras);
  if (err) return {{}, err};

  std::vector<Impresora> lista;
  for (const plataforma::FilaWmi& f : filas) {
    Impresora p;
    p.Nombre = f.Texto(0);
    p.Driver = f.Texto(1);
    p.Puerto = f.Texto(2);
    const std::string puertoMayus = base::Mayusculas(p.Puerto);
    // These ports prompt for a file or discard the output, so no device stands behind them.
    if (puertoMayus.starts_with("PORTPROMPT") || puertoMayus == "NUL:") continue;
    const std::string texto = base::Minusculas(p.Nombre + " " + p.Driver);
    if (std::any_of(kPalabrasVirtuales.begin(), kPalabrasVirtuales.end(),
                    [&](std::string_view palabra) { return texto.find(palabra) != std::string::npos; })) {
      continue;
    }
    p.EnRed = f.Booleano(3) || EsPuertoDeRed(p.Puerto);
    p.Predeterminada = f.Booleano(4);
    p.DesconectadaManual = f.Booleano(5);
    p.Estado = PalabraEstado(f.Natural(6), f.Natural(7));
    p.Error = PalabraError(f.Natural(8));
    lista.push_back(std::move(p));
  }
  // Runs after the loop, when the positions are final.
  CompletarImpresorasRed(red, lista, IpsDeImpresoras(wmi, registro, lista));
  return {std::move(lista), {}};
}

}  // namespace collector
