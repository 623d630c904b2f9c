#include "plataforma/windows/wmi_windows.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/formato.h"
#include "plataforma/windows/wmi_filas.h"

namespace plataforma::windows {
namespace {

// Once per process, from a thread in the multithreaded apartment. The apartment is kept for
// the whole process, so that the last query thread leaving it does not unload WMI between
// queries. Someone else (a host process, an earlier COM call) may have set the process's
// COM security already: that is fine.
base::Error prepararProceso() {
  static std::once_flag una;
  static HRESULT seguridad = S_OK;
  std::call_once(una, [] {
    CO_MTA_USAGE_COOKIE galleta{};
    (void)CoIncrementMTAUsage(&galleta);  // without it, only a little slower
    seguridad = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                     RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  });
  if (FAILED(seguridad) && seguridad != RPC_E_TOO_LATE) return ErrorHresult("CoInitializeSecurity", seguridad);
  return {};
}

// What the commonest WMI codes mean; Windows' message tables do not know them.
std::string_view significadoWmi(HRESULT hr) {
  switch (static_cast<std::uint32_t>(hr)) {
    case WBEM_E_FAILED: return "falla genérica de WMI";
    case WBEM_E_NOT_FOUND: return "objeto no encontrado";
    case WBEM_E_ACCESS_DENIED: return "acceso denegado";
    case WBEM_E_PROVIDER_FAILURE: return "falla del proveedor";
    case WBEM_E_INVALID_NAMESPACE: return "el espacio de nombres no existe";
    case WBEM_E_INVALID_CLASS: return "la clase no existe";
    case WBEM_E_NOT_SUPPORTED: return "operación no admitida";
    case WBEM_E_INVALID_QUERY: return "consulta no válida";
    case WBEM_E_PROVIDER_NOT_FOUND: return "proveedor no encontrado";
    case WBEM_E_PROVIDER_LOAD_FAILURE: return "no se pudo cargar el proveedor";
    case WBEM_E_SHUTTING_DOWN: return "WMI se está deteniendo";
    case WBEM_E_QUOTA_VIOLATION: return "cuota de WMI superada";
    default: return {};
  }
}

// An HRESULT of WMI as an error that names the call, recognisable when it says that the
// namespace or the class does not exist.
base::Error errorWmi(const std::string& llamada, HRESULT hr) {
  const std::string_view significado = significadoWmi(hr);
  base::Error err = significado.empty()
                        ? ErrorHresult(llamada, hr)
                        : base::Errorf("%s: HRESULT 0x%08x (%s)", llamada, static_cast<std::uint32_t>(hr), significado);
  if (hr == static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE))
    return base::Wrap(err.Mensaje(), {ErrWmiEspacioInexistente});
  if (hr == static_cast<HRESULT>(WBEM_E_INVALID_CLASS)) return base::Wrap(err.Mensaje(), {ErrWmiClaseInexistente});
  return err;
}

std::string textoBstr(BSTR b) { return b == nullptr ? std::string() : Estrecho(std::wstring_view(b, SysStringLen(b))); }

template <class T>
std::optional<T> numeroDeTexto(BSTR b) {
  const std::string texto = textoBstr(b);
  T valor{};
  const char* fin = texto.data() + texto.size();
  auto [p, ec] = std::from_chars(texto.data(), fin, valor);
  if (ec != std::errc() || p != fin || texto.empty()) return std::nullopt;
  return valor;
}

bool cimSinSigno(CIMTYPE t) { return t == CIM_UINT8 || t == CIM_UINT16 || t == CIM_UINT32 || t == CIM_UINT64; }
bool cimConSigno(CIMTYPE t) { return t == CIM_SINT8 || t == CIM_SINT16 || t == CIM_SINT32 || t == CIM_SINT64; }

std::optional<std::uint64_t> comoNaturalSinAncho(const VARIANT& v, CIMTYPE cim);

// An integer read as unsigned: signed variants are taken at their own width (WMI puts an
// unsigned 32-bit value in a VT_I4), unless the property is declared signed and negative.
// A property of a narrower unsigned CIM type keeps only its own bits (some providers fill
// the wider variant's rest with whatever followed the value).
std::optional<std::uint64_t> comoNatural(const VARIANT& v, CIMTYPE cim) {
  std::optional<std::uint64_t> n = comoNaturalSinAncho(v, cim);
  if (!n) return n;
  switch (cim) {
    case CIM_UINT8: return *n & 0xFFU;
    case CIM_UINT16: return *n & 0xFFFFU;
    case CIM_UINT32: return *n & 0xFFFFFFFFU;
    default: return n;
  }
}

std::optional<std::uint64_t> comoNaturalSinAncho(const VARIANT& v, CIMTYPE cim) {
  auto ancho = [&](std::int64_t x, std::uint64_t comoSinSigno) -> std::optional<std::uint64_t> {
    if (x >= 0) return static_cast<std::uint64_t>(x);
    if (cimConSigno(cim)) return std::nullopt;
    return comoSinSigno;
  };
  switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_UINT: return v.uintVal;
    case VT_UI8: return v.ullVal;
    case VT_I1: return ancho(v.cVal, static_cast<std::uint8_t>(v.cVal));
    case VT_I2: return ancho(v.iVal, static_cast<std::uint16_t>(v.iVal));
    case VT_I4: return ancho(v.lVal, static_cast<std::uint32_t>(v.lVal));
    case VT_INT: return ancho(v.intVal, static_cast<std::uint32_t>(v.intVal));
    case VT_I8: return ancho(v.llVal, static_cast<std::uint64_t>(v.llVal));
    case VT_BOOL: return v.boolVal != VARIANT_FALSE ? 1U : 0U;
    case VT_BSTR: return numeroDeTexto<std::uint64_t>(v.bstrVal);
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> comoEntero(const VARIANT& v, CIMTYPE cim) {
  if (cimSinSigno(cim) || v.vt == VT_UI8) {
    const std::optional<std::uint64_t> n = comoNatural(v, cim);
    if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*n);
  }
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_INT: return v.intVal;
    case VT_I8: return v.llVal;
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_UINT: return v.uintVal;
    case VT_BOOL: return v.boolVal != VARIANT_FALSE ? 1 : 0;
    case VT_BSTR: return numeroDeTexto<std::int64_t>(v.bstrVal);
    default: return std::nullopt;
  }
}

ValorWmi escalar(const VARIANT& v, CIMTYPE cim, TipoWmi tipo) {
  switch (tipo) {
    case TipoWmi::Booleano:
      if (v.vt == VT_BOOL) return v.boolVal != VARIANT_FALSE;
      if (v.vt == VT_BSTR) {
        std::string t = textoBstr(v.bstrVal);
        std::ranges::transform(t, t.begin(),
                               [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (t == "true") return true;
        if (t == "false") return false;
        return {};
      }
      if (auto n = comoEntero(v, cim)) return *n != 0;
      return {};
    case TipoWmi::Entero:
    case TipoWmi::ListaEnteros:
      if (auto n = comoEntero(v, cim)) return *n;
      return {};
    case TipoWmi::Natural:
    case TipoWmi::ListaNaturales:
      if (auto n = comoNatural(v, cim)) return *n;
      return {};
    case TipoWmi::Texto:
    case TipoWmi::ListaTextos:
      if (v.vt == VT_BSTR) return textoBstr(v.bstrVal);
      if (v.vt == VT_BOOL) return std::string(v.boolVal != VARIANT_FALSE ? "TRUE" : "FALSE");
      if (cimSinSigno(cim) || v.vt == VT_UI1 || v.vt == VT_UI2 || v.vt == VT_UI4 || v.vt == VT_UINT || v.vt == VT_UI8) {
        if (auto n = comoNatural(v, cim)) return std::to_string(*n);
        return {};
      }
      if (auto n = comoEntero(v, cim)) return std::to_string(*n);
      return {};
    case TipoWmi::Instante:
      if (v.vt != VT_BSTR) return {};
      if (auto i = InstanteDesdeCIM(textoBstr(v.bstrVal))) return *i;
      return {};
  }
  return {};
}

bool esLista(TipoWmi t) {
  return t == TipoWmi::ListaEnteros || t == TipoWmi::ListaNaturales || t == TipoWmi::ListaTextos;
}

template <class T>
void agregar(std::vector<T>& lista, const ValorWmi& valor) {
  if (const T* x = std::get_if<T>(&valor)) lista.push_back(*x);
}

// The elements of a one-dimensional SAFEARRAY, each converted like a single value;
// elements that do not convert are left out.
template <class T>
ValorWmi lista(const VARIANT& v, CIMTYPE cim, TipoWmi tipo) {
  std::vector<T> lista;
  SAFEARRAY* arreglo = v.parray;
  if (arreglo == nullptr || SafeArrayGetDim(arreglo) != 1) return lista;
  LONG inferior = 0, superior = -1;
  if (FAILED(SafeArrayGetLBound(arreglo, 1, &inferior)) || FAILED(SafeArrayGetUBound(arreglo, 1, &superior))) {
    return lista;
  }
  const auto tipoElemento = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
  for (LONG i = inferior; i <= superior; ++i) {
    VariantePropia e;
    HRESULT hr = S_OK;
    if (tipoElemento == VT_VARIANT) {
      hr = SafeArrayGetElement(arreglo, &i, &e.v);
    } else {
      // Every member of the union starts at the same place; elements narrower than eight
      // bytes fill only its first bytes.
      e.v.llVal = 0;
      hr = SafeArrayGetElement(arreglo, &i, &e.v.llVal);
      if (SUCCEEDED(hr)) e.v.vt = tipoElemento;
    }
    if (SUCCEEDED(hr)) agregar(lista, escalar(e.v, cim, tipo));
  }
  return lista;
}

std::string textoConsulta(std::string_view espacio, std::string_view wql) {
  return base::Sprintf("%s: %s", espacio, wql);
}

}  // namespace

std::optional<base::Instante> InstanteDesdeCIM(std::string_view t) {
  // yyyymmddHHMMSS.mmmmmmsUUU; an interval has ':' where the sign goes.
  if (t.size() != 25 || t[14] != '.' || (t[21] != '+' && t[21] != '-')) return std::nullopt;
  auto numero = [&](std::size_t desde, std::size_t largo) -> std::optional<std::int64_t> {
    std::int64_t n = 0;
    for (std::size_t i = desde; i < desde + largo; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      n = n * 10 + (t[i] - '0');
    }
    return n;
  };
  const auto anio = numero(0, 4), mes = numero(4, 2), dia = numero(6, 2), hora = numero(8, 2), minuto = numero(10, 2),
             segundo = numero(12, 2), micros = numero(15, 6), desfase = numero(22, 3);
  if (!anio || !mes || !dia || !hora || !minuto || !segundo || !micros || !desfase) return std::nullopt;
  base::FechaHora f;
  f.anio = *anio;
  f.mes = static_cast<int>(*mes);
  f.dia = static_cast<int>(*dia);
  f.hora = static_cast<int>(*hora);
  f.minuto = static_cast<int>(*minuto);
  f.segundo = static_cast<int>(*segundo);
  f.nanos = static_cast<std::int32_t>(*micros * 1000);
  auto [local, err] = base::InstanteDesdeCivil(f);
  if (err) return std::nullopt;
  // The text is local time, offset minutes ahead of UTC.
  const std::int64_t minutos = t[21] == '+' ? *desfase : -*desfase;
  return base::Instante::DesdeUnix(local.unix - minutos * 60, local.nanos);
}

ValorWmi ConvertirVariante(const VARIANT& v, CIMTYPE tipoCim, TipoWmi tipo) {
  const auto cim = static_cast<CIMTYPE>(tipoCim & ~CIM_FLAG_ARRAY);
  if (v.vt == VT_NULL || v.vt == VT_EMPTY) return {};
  if ((v.vt & VT_ARRAY) != 0) {
    if ((v.vt & VT_BYREF) != 0) return {};
    switch (tipo) {
      case TipoWmi::ListaEnteros: return lista<std::int64_t>(v, cim, tipo);
      case TipoWmi::ListaNaturales: return lista<std::uint64_t>(v, cim, tipo);
      case TipoWmi::ListaTextos: return lista<std::string>(v, cim, tipo);
      default: return {};  // a list where one value was expected
    }
  }
  if ((v.vt & VT_BYREF) != 0) return {};
  ValorWmi unico = escalar(v, cim, tipo);
  if (!esLista(tipo)) return unico;
  // A single value where a list was expected: a list of one.
  switch (tipo) {
    case TipoWmi::ListaEnteros: {
      std::vector<std::int64_t> l;
      agregar(l, unico);
      return l;
    }
    case TipoWmi::ListaNaturales: {
      std::vector<std::uint64_t> l;
      agregar(l, unico);
      return l;
    }
    default: {
      std::vector<std::string> l;
      agregar(l, unico);
      return l;
    }
  }
}

base::Resultado<std::vector<FilaWmi>> LeerFilas(IEnumWbemClassObject& filas, std::span<const ColumnaWmi> columnas,
                                                const std::function<std::chrono::milliseconds()>& esperaFila,
                                                std::string_view consulta) {
  std::vector<std::wstring> nombres;
  nombres.reserve(columnas.size());
  for (const ColumnaWmi& c : columnas) nombres.push_back(Ancho(c.nombre));

  std::vector<FilaWmi> resultado;
  for (;;) {
    // Never WBEM_INFINITE (-1): every wait ends.
    const auto ms = static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(esperaFila().count(), 0, 0x7FFFFFFF));
    ComPropio<IWbemClassObject> objeto;
    ULONG devueltos = 0;
    const HRESULT hr = filas.Next(ms, 1, objeto.put(), &devueltos);
    if (hr == static_cast<HRESULT>(WBEM_S_TIMEDOUT)) {
      return {{}, base::Errorf("IEnumWbemClassObject::Next(%s): %w (%d ms)", consulta, ErrWmiTiempoAgotado, ms)};
    }
    if (FAILED(hr)) return {{}, errorWmi(base::Sprintf("IEnumWbemClassObject::Next(%s)", consulta), hr)};
    if (devueltos == 0 || !objeto) break;  // WBEM_S_FALSE: no more rows

    std::vector<ValorWmi> valores;
    valores.reserve(columnas.size());
    for (std::size_t i = 0; i < columnas.size(); ++i) {
      VariantePropia v;
      CIMTYPE tipoCim = CIM_EMPTY;
      if (FAILED(objeto.get()->Get(nombres[i].c_str(), 0, &v.v, &tipoCim, nullptr))) {
        valores.emplace_back();  // a property the class lacks reads as NULL
        continue;
      }
      valores.push_back(ConvertirVariante(v.v, tipoCim, columnas[i].tipo));
    }
    resultado.emplace_back(std::move(valores));
  }
  return {std::move(resultado), {}};
}

// The calls that queries given up on still wait in, with how many threads wait in each. A
// connection (creating the locator and connecting) counts for the whole WMI service, under
// the empty key; a query by its namespace and text. A query that would make one of them
// again fails at once instead: a stalled WMI holds at most one thread per call, and the
// reports after the first lose no time on it.
class AtascosWmi {
 public:
  void Agregar(std::string_view clave) {
    const std::lock_guard lock(mu_);
    ++hilos_[std::string(clave)];
  }
  void Quitar(std::string_view clave) {
    const std::lock_guard lock(mu_);
    if (auto it = hilos_.find(clave); it != hilos_.end() && --it->second == 0) hilos_.erase(it);
  }
  bool Contiene(std::string_view clave) {
    const std::lock_guard lock(mu_);
    return hilos_.find(clave) != hilos_.end();
  }

 private:
  std::mutex mu_;
  std::map<std::string, int, std::less<>> hilos_;
};

// The threads that run the queries, each in the multithreaded apartment for its whole life.
// A query takes a free thread, or starts one when none is free; a free thread ends after a
// while without work (a report asks its queries within seconds of each other). A thread held
// by a call that its caller gave up on is simply not free until the call returns.
class HilosWmi : public std::enable_shared_from_this<HilosWmi> {
 public:
  // The job gets the error of joining the apartment, if any.
  using Trabajo = std::function<void(const base::Error& com)>;

  base::Error Correr(Trabajo trabajo) {
    const std::lock_guard lock(mu_);
    pendientes_.push_back(std::move(trabajo));
    if (pendientes_.size() <= esperando_) {
      hayTrabajo_.notify_one();
      return {};
    }
    try {
      std::thread(bucle, shared_from_this()).detach();
    } catch (const std::system_error& e) {
      pendientes_.pop_back();
      return base::Errorf("no se pudo crear un hilo para la consulta: %s", e.what());
    }
    return {};
  }

 private:
  static constexpr std::chrono::seconds kOcioso{30};

  static void bucle(const std::shared_ptr<HilosWmi>& hilos) {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const base::Error com = FAILED(hr) ? ErrorHresult("CoInitializeEx", hr) : base::Error{};
    std::unique_lock lock(hilos->mu_);
    for (;;) {
      ++hilos->esperando_;
      const bool hay = hilos->hayTrabajo_.wait_for(lock, kOcioso, [&] { return !hilos->pendientes_.empty(); });
      --hilos->esperando_;
      if (!hay) break;
      Trabajo trabajo = std::move(hilos->pendientes_.front());
      hilos->pendientes_.pop_front();
      lock.unlock();
      trabajo(com);
      trabajo = nullptr;  // what the job held goes before the thread waits again
      lock.lock();
    }
    lock.unlock();
    if (SUCCEEDED(hr)) CoUninitialize();
  }

  std::mutex mu_;
  std::condition_variable hayTrabajo_;
  std::deque<Trabajo> pendientes_;
  std::size_t esperando_ = 0;  // threads waiting for a job
};

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kClaveConexion;  // see AtascosWmi
constexpr std::string_view kCrearLocalizador = "CoCreateInstance(WbemLocator)";
constexpr std::string_view kSigueEsperando = "una consulta anterior sigue esperando";

// plazo from now, where "no plazo" (or one beyond the clock's range) never comes.
Reloj::time_point limiteDe(Reloj::time_point ahora, milliseconds plazo) {
  if (plazo >= std::chrono::floor<milliseconds>(Reloj::time_point::max() - ahora)) return Reloj::time_point::max();
  return ahora + plazo;
}

// What one query's thread and its caller share, owned by both: the call under way with the
// moment the caller stops waiting for it, and the result once there is one.
class Tarea {
 public:
  // The first call is creating the locator.
  Tarea(milliseconds plazo, milliseconds espera) : limite_(limiteDe(Reloj::now(), plazo)) {
    Empezar(std::string(kCrearLocalizador), kClaveConexion, espera);
  }

  // The thread is about to make a call that may block: the caller waits for it at most
  // `espera`, never past the query's limit. Returns that wait, or nothing when the caller
  // has given up already and the thread should stop.
  std::optional<milliseconds> Empezar(std::string llamada, std::string_view clave, milliseconds espera) {
    const std::lock_guard lock(mu_);
    if (abandonada_) return std::nullopt;
    const Reloj::time_point ahora = Reloj::now();
    espera_ = std::max(milliseconds{0}, std::min(espera, std::chrono::ceil<milliseconds>(limite_ - ahora)));
    limiteLlamada_ = ahora + espera_;
    llamada_ = std::move(llamada);
    clave_ = clave;
    cambio_.notify_all();
    return espera_;
  }

  void Entregar(base::Resultado<std::vector<FilaWmi>> resultado) {
    const std::lock_guard lock(mu_);
    resultado_ = std::move(resultado);
    cambio_.notify_all();
  }

  // The thread is done with WMI: a call given up on no longer holds anything back.
  void Salir(AtascosWmi& atascos) {
    std::optional<std::string> clave;
    {
      const std::lock_guard lock(mu_);
      clave = claveAbandonada_;
    }
    if (clave) atascos.Quitar(*clave);
  }

  // The result, or a time-out naming the call that did not come back in time.
  base::Resultado<std::vector<FilaWmi>> Esperar(AtascosWmi& atascos) {
    std::unique_lock lock(mu_);
    // Each call the thread starts brings a deadline of its own.
    while (!resultado_ && Reloj::now() < limiteLlamada_) cambio_.wait_until(lock, limiteLlamada_);
    if (resultado_) return std::move(*resultado_);
    abandonada_ = true;
    claveAbandonada_ = clave_;
    atascos.Agregar(clave_);
    return {{}, base::Errorf("%s: %w (%d ms)", llamada_, ErrWmiTiempoAgotado, espera_.count())};
  }

 private:
  std::mutex mu_;
  std::condition_variable cambio_;
  const Reloj::time_point limite_;  // of the whole query
  std::string llamada_;             // the call under way
  std::string clave_;               // what it counts as among AtascosWmi
  milliseconds espera_{};
  Reloj::time_point limiteLlamada_;
  std::optional<base::Resultado<std::vector<FilaWmi>>> resultado_;
  bool abandonada_ = false;
  std::optional<std::string> claveAbandonada_;
};

// Everything a query's thread uses, its own copies.
struct Pedido {
  std::string espacio;
  std::string wql;
  std::string consulta;  // both, to name the query in errors
  std::vector<ColumnaWmi> columnas;
  EsperasWmi esperas;
  WmiWindows::Localizador localizador;
};

// What the thread holds in WMI. It is released only after the result is handed over, since
// releasing may call into WMI again.
struct ObjetosWmi {
  ComPropio<IWbemLocator> localizador;
  ComPropio<IWbemServices> servicios;
  ComPropio<IEnumWbemClassObject> filas;
};

base::Resultado<IWbemLocator*> localizadorDeWindows() {
  IWbemLocator* localizador = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&localizador));  // NOLINT: COM's documented cast
  if (FAILED(hr)) return {nullptr, ErrorHresult(kCrearLocalizador, hr)};
  return {localizador, {}};
}

base::Resultado<std::vector<FilaWmi>> correr(Tarea& tarea, const Pedido& p, ObjetosWmi& o) {
  if (base::Error err = prepararProceso()) return {{}, err};
  auto [localizador, err] = p.localizador();
  if (err) return {{}, err};
  o.localizador.Reset(localizador);

  const std::string conectar = base::Sprintf("IWbemLocator::ConnectServer(%s)", p.espacio);
  if (!tarea.Empezar(conectar, kClaveConexion, p.esperas.porLlamada)) return {};  // given up: goes nowhere
  // WMI bounds the connection itself too, to two minutes with this flag.
  const BstrPropio nombreEspacio(SysAllocString(Ancho(p.espacio).c_str()));
  HRESULT hr = o.localizador.get()->ConnectServer(nombreEspacio.get(), nullptr, nullptr, nullptr,
                                                  WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr, o.servicios.put());
  if (FAILED(hr)) return {{}, errorWmi(conectar, hr)};

  hr = CoSetProxyBlanket(o.servicios.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  // An in-process provider has no proxy to tune.
  if (FAILED(hr) && hr != E_NOINTERFACE) {
    return {{}, ErrorHresult(base::Sprintf("CoSetProxyBlanket(%s)", p.espacio), hr)};
  }

  const std::string ejecutar = base::Sprintf("IWbemServices::ExecQuery(%s)", p.consulta);
  if (!tarea.Empezar(ejecutar, p.consulta, p.esperas.porLlamada)) return {};
  const BstrPropio lenguaje(SysAllocString(L"WQL"));
  const BstrPropio texto(SysAllocString(Ancho(p.wql).c_str()));
  // Semi-synchronous: the call should return at once and the rows are waited for one by one.
  hr = o.servicios.get()->ExecQuery(lenguaje.get(), texto.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                    nullptr, o.filas.put());
  if (FAILED(hr)) return {{}, errorWmi(ejecutar, hr)};
  if (!o.filas) return {{}, {}};

  const std::string siguiente = base::Sprintf("IEnumWbemClassObject::Next(%s)", p.consulta);
  // A caller that has given up gets no more waiting: the rows at hand end the loop.
  return LeerFilas(
      *o.filas.get(), p.columnas,
      [&] { return tarea.Empezar(siguiente, p.consulta, p.esperas.porFila).value_or(milliseconds{0}); }, p.consulta);
}

// One query on its thread: it runs, hands the result over and releases what it held, however
// late that is.
void correrConsulta(Tarea& tarea, AtascosWmi& atascos, const Pedido& p, const base::Error& com) {
  {
    ObjetosWmi objetos;
    base::Resultado<std::vector<FilaWmi>> r;
    try {
      r = com ? base::Resultado<std::vector<FilaWmi>>{{}, base::Errorf("wmi: %s: %w", p.consulta, com)}
              : correr(tarea, p, objetos);
    } catch (const std::exception& e) {  // out of memory, say: the caller still gets an answer
      r = {{}, base::Errorf("wmi: %s: %s", p.consulta, e.what())};
    }
    tarea.Entregar(std::move(r));
  }
  tarea.Salir(atascos);
}

}  // namespace

WmiWindows::WmiWindows(EsperasWmi esperas) : WmiWindows(esperas, localizadorDeWindows) {}

WmiWindows::WmiWindows(EsperasWmi esperas, Localizador localizador)
    : esperas_(esperas),
      localizador_(std::move(localizador)),
      atascos_(std::make_shared<AtascosWmi>()),
      hilos_(std::make_shared<HilosWmi>()) {}

base::Resultado<std::vector<FilaWmi>> WmiWindows::Consultar(std::string_view espacio, std::string_view wql,
                                                            std::span<const ColumnaWmi> columnas, milliseconds plazo) {
  Pedido p{.espacio = std::string(espacio),
           .wql = std::string(wql),
           .consulta = textoConsulta(espacio, wql),
           .columnas = {columnas.begin(), columnas.end()},
           .esperas = esperas_,
           .localizador = localizador_};
  const std::string conectar = base::Sprintf("IWbemLocator::ConnectServer(%s)", espacio);
  if (plazo <= milliseconds{0}) return {{}, base::Errorf("%s: %w (0 ms)", conectar, ErrWmiTiempoAgotado)};
  if (atascos_->Contiene(kClaveConexion)) {
    return {{}, base::Errorf("%s: %w (%s)", conectar, ErrWmiTiempoAgotado, kSigueEsperando)};
  }
  if (atascos_->Contiene(p.consulta)) {
    return {{},
            base::Errorf("IWbemServices::ExecQuery(%s): %w (%s)", p.consulta, ErrWmiTiempoAgotado, kSigueEsperando)};
  }

  auto tarea = std::make_shared<Tarea>(plazo, esperas_.porLlamada);
  const std::string consulta = p.consulta;
  // The job owns what it uses: it may end long after this call has given up on it.
  base::Error err = hilos_->Correr([tarea, atascos = atascos_, p = std::move(p)](const base::Error& com) {
    correrConsulta(*tarea, *atascos, p, com);
  });
  if (err) return {{}, base::Errorf("wmi: %s: %w", consulta, err)};
  return tarea->Esperar(*atascos_);
}

}  // namespace plataforma::windows
