#include "collector/suministros_snmp.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <utility>

#include "base/formato.h"
#include "base/texto.h"
#include "base/utf.h"
#include "collector/ipp.h"

namespace collector {
namespace {

// prtMarkerSuppliesTypeTC (RFC 3805 and its IANA additions), as IPP's marker-types names them.
constexpr std::array<std::string_view, 36> kTipos = {
    "other",
    "unknown",
    "toner",
    "waste-toner",
    "ink",
    "ink-cartridge",
    "ink-ribbon",
    "waste-ink",
    "opc",
    "developer",
    "fuser-oil",
    "solid-wax",
    "ribbon-wax",
    "waste-wax",
    "fuser",
    "corona-wire",
    "fuser-oil-wick",
    "cleaner-unit",
    "fuser-cleaning-pad",
    "transfer-unit",
    "toner-cartridge",
    "fuser-oiler",
    "water",
    "waste-water",
    "glue-water-additive",
    "waste-paper",
    "binding-supply",
    "banding-supply",
    "stitching-wire",
    "shrink-wrap",
    "paper-wrap",
    "staples",
    "inserts",
    "covers",
    "matte-toner",
    "matte-ink",
};

constexpr std::int64_t kUnidadPorcentaje = 19;  // prtMarkerSuppliesSupplyUnit percent(19)

// Windows-1252's 0x80 to 0x9F; the five it leaves undefined are U+FFFD.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

constexpr std::int64_t kErrorDemasiadoGrande = 1;  // tooBig
constexpr std::int64_t kErrorSinNombre = 2;        // noSuchName: v1's end of the MIB
constexpr std::size_t kMaxDatagrama = 65535;

const base::Error& errSinTiempo = base::Centinela("SNMP: sin tiempo para leer los suministros");

using Arcos = std::vector<std::uint64_t>;

Arcos arcosDe(std::string_view oid) {
  Arcos arcos;
  std::size_t inicio = 0;
  while (inicio <= oid.size()) {
    const std::size_t fin = std::min(oid.find('.', inicio), oid.size());
    std::uint64_t arco = 0;
    const auto [p, ec] = std::from_chars(oid.data() + inicio, oid.data() + fin, arco);
    if (ec != std::errc() || p != oid.data() + fin) break;
    arcos.push_back(arco);
    inicio = fin + 1;
  }
  return arcos;
}

// oid lies strictly inside the subtree base.
bool dentroDe(const Arcos& oid, const Arcos& base) {
  return oid.size() > base.size() && std::equal(base.begin(), base.end(), oid.begin());
}

std::optional<std::int64_t> enteroDe(const VinculoSNMP& v) {
  switch (v.tag) {
    case kSnmpEntero: return EnteroSnmp(v.valor);
    case 0x41:    // Counter32
    case 0x42: {  // Gauge32
      std::int64_t n = 0;
      for (const char c : v.valor.substr(v.valor.size() > 4 ? v.valor.size() - 4 : 0)) {
        n = (n << 8) | static_cast<unsigned char>(c);
      }
      return n;
    }
    default: return std::nullopt;
  }
}

struct Columna {
  std::string base;
  Arcos arcosBase;
  Arcos ultimo;  // where the walk of this column stands
  bool fin = false;
  std::vector<VinculoSNMP> vinculos;
};

std::string textoOid(const Arcos& arcos) {
  std::string t;
  for (const std::uint64_t a : arcos) t += (t.empty() ? "" : ".") + std::to_string(a);
  return t;
}

class Recorrido {
 public:
  Recorrido(plataforma::ConexionUdp& conexion, const AjustesSNMP& ajustes, int version,
            std::chrono::steady_clock::time_point limite, LecturaSuministros& costo)
      : conexion_(conexion), ajustes_(ajustes), version_(version), limite_(limite), costo_(costo) {}

  base::Error Correr(std::vector<Columna>& columnas) {
    bool bulk = version_ == kSnmpV2c;
    std::int32_t repeticiones = kRepeticionesSuministros;
    while (true) {
      std::vector<std::size_t> activas;
      for (std::size_t i = 0; i < columnas.size(); ++i) {
        if (!columnas[i].fin) activas.push_back(i);
      }
      if (activas.empty()) return {};
      std::vector<std::string> oids;
      oids.reserve(activas.size());
      for (const std::size_t i : activas) oids.push_back(textoOid(columnas[i].ultimo));
      const std::int32_t id = ++id_;
      const std::string pedido = PedidoSnmpPdu(version_, ajustes_.comunidad, bulk ? kPduGetBulk : kPduGetNext, id, 0,
                                               bulk ? repeticiones : 0, oids);
      // A kind of request the agent has not answered yet is sent once: silence then means
      // it does not speak it (GETBULK), or does not speak this version at all.
      bool& respondido = bulk ? respondioBulk_ : respondioNext_;
      auto [r, err] = intercambiar(pedido, id, respondido ? ajustes_.intentos : 1);
      if (err) {
        if (bulk && !respondido && !base::Is(err, errSinTiempo)) {
          bulk = false;
          continue;
        }
        return err;
      }
      respondido = true;
      if (bulk) costo_.getBulk = true;

      if (r.errorStatus != 0) {
        if (bulk && r.errorStatus == kErrorDemasiadoGrande && repeticiones > 1) {
          repeticiones /= 2;
        } else if (bulk) {
          bulk = false;
        } else if (r.errorStatus == kErrorSinNombre && r.errorIndex >= 1 &&
                   static_cast<std::size_t>(r.errorIndex) <= activas.size()) {
          columnas[activas[static_cast<std::size_t>(r.errorIndex) - 1]].fin = true;
        } else {
          return base::Errorf("SNMP: error-status %d", r.errorStatus);
        }
        continue;
      }
      if (!aplicar(r, columnas, activas, bulk, repeticiones)) {
        bulk = false;  // the answer went backwards or nowhere: ask one row at a time
      }
    }
  }

 private:
  // Takes the bindings of one answer into their columns. False, changing nothing, when an
  // answer to GETBULK went backwards or moved nothing; a column that does so under GETNEXT
  // ends there.
  static bool aplicar(const RespuestaSNMP& r, std::vector<Columna>& columnas, const std::vector<std::size_t>& activas,
                      bool bulk, std::int32_t repeticiones) {
    const std::size_t n = activas.size();
    const std::size_t maximo = std::min(r.vinculos.size(), bulk ? n * static_cast<std::size_t>(repeticiones) : n);
    std::vector<Arcos> posicion;
    posicion.reserve(n);
    for (const std::size_t i : activas) posicion.push_back(columnas[i].ultimo);
    std::vector<bool> terminada(n, false);
    std::vector<bool> atascada(n, false);
    std::vector<std::pair<std::size_t, const VinculoSNMP*>> tomados;
    for (std::size_t j = 0; j < maximo; ++j) {
      const std::size_t k = j % n;
      if (terminada[k] || atascada[k]) continue;
      const VinculoSNMP& v = r.vinculos[j];
      const Arcos arcos = arcosDe(v.oid);
      const Columna& c = columnas[activas[k]];
      // endOfMibView (or noSuchObject, noSuchInstance, which have no place here) carries the
      // name asked for; anything else must lie past it.
      if (v.tag == kSnmpFinDeVista || v.tag == 0x80 || v.tag == 0x81) {
        terminada[k] = true;
        continue;
      }
      if (!(arcos > posicion[k])) {
        atascada[k] = true;
        continue;
      }
      if (!dentroDe(arcos, c.arcosBase)) {
        terminada[k] = true;
        continue;
      }
      posicion[k] = arcos;
      tomados.emplace_back(k, &v);
    }
    const bool hayAtascada = std::find(atascada.begin(), atascada.end(), true) != atascada.end();
    const bool hayTerminada = std::find(terminada.begin(), terminada.end(), true) != terminada.end();
    if (bulk && (hayAtascada || (tomados.empty() && !hayTerminada))) return false;

    for (const auto& [k, v] : tomados) {
      Columna& c = columnas[activas[k]];
      c.ultimo = arcosDe(v->oid);
      c.vinculos.push_back(*v);
      if (c.vinculos.size() >= kMaxFilasSuministros) c.fin = true;
    }
    for (std::size_t k = 0; k < n; ++k) {
      // Under GETNEXT a column that did not move, or got no answer, cannot move any more.
      const bool movida = std::any_of(tomados.begin(), tomados.end(), [k](const auto& t) { return t.first == k; });
      if (terminada[k] || atascada[k] || (!bulk && !movida)) columnas[activas[k]].fin = true;
    }
    return true;
  }

  base::Resultado<RespuestaSNMP> intercambiar(const std::string& pedido, std::int32_t id, int intentos) {
    base::Error ultimo = errSinTiempo;
    for (int intento = 0; intento < intentos; ++intento) {
      const auto restante =
          std::chrono::duration_cast<std::chrono::milliseconds>(limite_ - std::chrono::steady_clock::now());
      if (restante <= std::chrono::milliseconds(0)) return {{}, errSinTiempo};
      if (base::Error e = conexion_.FijarPlazo(std::min(ajustes_.espera, restante))) return {{}, e};
      if (base::Error e = conexion_.Enviar(pedido)) return {{}, e};
      ++costo_.envios;
      while (true) {
        auto [datagrama, errLeer] = conexion_.Recibir(kMaxDatagrama);
        if (errLeer) {
          ultimo = errLeer;
          break;
        }
        auto [r, errR] = ParsearRespuestaSnmp(datagrama);
        if (errR || r.requestId != id) continue;  // garbage, or the answer to an earlier attempt
        ++costo_.pedidos;
        return {std::move(r), {}};
      }
    }
    return {{}, ultimo};
  }

  plataforma::ConexionUdp& conexion_;
  const AjustesSNMP& ajustes_;
  int version_;
  std::chrono::steady_clock::time_point limite_;
  LecturaSuministros& costo_;
  std::int32_t id_ = 1;  // the printer query used 1
  bool respondioBulk_ = false;
  bool respondioNext_ = false;
};

}  // namespace

std::string TipoSuministroIpp(std::int64_t tipo) {
  if (tipo < 1 || tipo > static_cast<std::int64_t>(kTipos.size())) return "other";
  return std::string(kTipos.at(static_cast<std::size_t>(tipo - 1)));
}

// A receptacle that fills (waste toner or ink, class receptacleThatIsFilled) reports, as the
// MIB defines its level, the room left: the same reading as a supply that is used up, so that
// a low level means "act soon" for both and one threshold (Bajo) serves them all.
std::int64_t NivelSuministro(std::optional<std::int64_t> nivel, std::optional<std::int64_t> maximo,
                             std::optional<std::int64_t> unidad) {
  if (!nivel) return -2;
  if (*nivel < 0) return *nivel == -1 || *nivel == -3 ? *nivel : -2;
  if (maximo && *maximo > 0) {
    if (*nivel >= *maximo) return 100;
    // Beyond Integer32, where the MIB's values stay, only so as not to overflow.
    constexpr std::int64_t kSinDesborde = std::numeric_limits<std::int64_t>::max() / 100;
    return *nivel <= kSinDesborde ? *nivel * 100 / *maximo : *nivel / (*maximo / 100);
  }
  if (unidad && *unidad == kUnidadPorcentaje) return std::min<std::int64_t>(*nivel, 100);
  // No capacity to measure against: empty is empty, anything else is "some left".
  return *nivel == 0 ? 0 : -3;
}

std::string TextoSnmp(std::string_view bytes) {
  const std::string_view texto = base::RecortarRelleno(bytes);
  bool utf8 = true;
  for (std::size_t i = 0; i < texto.size() && utf8;) {
    const base::Runa r = base::DecodificarRuna(texto.substr(i));
    utf8 = !(r.valor == base::kRunaInvalida && r.largo == 1);
    i += r.largo;
  }
  if (utf8) return std::string(texto);
  std::string salida;
  for (const char c : texto) {
    const auto b = static_cast<unsigned char>(c);
    base::AgregarUtf8(salida, b >= 0x80 && b < 0xA0 ? kWindows1252.at(b - 0x80U) : char32_t{b});
  }
  return salida;
}

std::vector<Tinta> TintasDeTabla(const TablaSNMP& tabla) {
  struct Fila {
    std::optional<std::int64_t> colorante, tipo, unidad, maximo, nivel;
    std::string descripcion;
  };
  std::map<Arcos, Fila> filas;
  const Arcos baseTabla = arcosDe(kOidTablaSuministros);
  for (const auto& [columna, vinculos] : tabla) {
    const Arcos base = arcosDe(columna);
    if (base.size() != baseTabla.size() + 1 || !dentroDe(base, baseTabla)) continue;
    for (const VinculoSNMP& v : vinculos) {
      const Arcos arcos = arcosDe(v.oid);
      if (!dentroDe(arcos, base)) continue;
      Fila& f = filas[Arcos(arcos.begin() + static_cast<std::ptrdiff_t>(base.size()), arcos.end())];
      switch (base.back()) {
        case 3: f.colorante = enteroDe(v); break;
        case 5: f.tipo = enteroDe(v); break;
        case 6:
          if (v.tag == kSnmpOctetos) f.descripcion = TextoSnmp(v.valor);
          break;
        case 7: f.unidad = enteroDe(v); break;
        case 8: f.maximo = enteroDe(v); break;
        case 9: f.nivel = enteroDe(v); break;
        default:  // the class (4) changes nothing: see NivelSuministro
          break;
      }
    }
  }
  std::map<Arcos, std::string> colores;
  const Arcos baseColores = arcosDe(kOidColorantes);
  if (auto it = tabla.find(std::string(kOidColorantes)); it != tabla.end()) {
    for (const VinculoSNMP& v : it->second) {
      const Arcos arcos = arcosDe(v.oid);
      if (v.tag != kSnmpOctetos || !dentroDe(arcos, baseColores)) continue;
      colores[Arcos(arcos.begin() + static_cast<std::ptrdiff_t>(baseColores.size()), arcos.end())] = TextoSnmp(v.valor);
    }
  }

  std::vector<Tinta> tintas;
  for (auto& [indice, f] : filas) {
    if (f.descripcion.empty()) continue;  // as IPP's markers without a name
    Tinta t;
    t.Nombre = std::move(f.descripcion);
    // The colorant table is indexed by the device (the supply's first index) and the colorant.
    if (f.colorante && *f.colorante > 0 && !indice.empty()) {
      if (auto c = colores.find({indice.front(), static_cast<std::uint64_t>(*f.colorante)}); c != colores.end()) {
        t.Color = c->second;
      }
    }
    if (f.tipo) t.Tipo = TipoSuministroIpp(*f.tipo);
    t.Nivel = NivelSuministro(f.nivel, f.maximo, f.unidad);
    t.Bajo = kBajoTintaPorDefecto;
    tintas.push_back(std::move(t));
  }
  return tintas;
}

base::Resultado<LecturaSuministros> SnmpSuministros(plataforma::Udp& udp, std::string_view direccion,
                                                    const AjustesSNMP& ajustes, int version,
                                                    std::chrono::steady_clock::time_point limite) {
  const auto restante =
      std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
  if (restante <= std::chrono::milliseconds(0)) return {{}, errSinTiempo};
  auto [conexion, err] = udp.Conectar(direccion, ajustes.puerto, std::min(ajustes.espera, restante));
  if (err) return {{}, err};

  std::vector<std::string> bases;
  for (int c = 3; c <= 9; ++c) {
    if (c != 4) bases.push_back(base::Sprintf("%s.%d", kOidTablaSuministros, c));  // the class: see NivelSuministro
  }
  bases.emplace_back(kOidColorantes);
  std::vector<Columna> columnas;
  for (std::string& b : bases) {
    Columna c;
    c.arcosBase = arcosDe(b);
    c.ultimo = c.arcosBase;
    c.base = std::move(b);
    columnas.push_back(std::move(c));
  }
  LecturaSuministros lectura;
  if (base::Error e = Recorrido(*conexion, ajustes, version, limite, lectura).Correr(columnas)) return {{}, e};
  TablaSNMP tabla;
  for (Columna& c : columnas) tabla[c.base] = std::move(c.vinculos);
  lectura.tintas = TintasDeTabla(tabla);
  return {std::move(lectura), {}};
}

}  // namespace collector
