// The bare minimum that a report needs from WMI, for comparison with "collect": the same
// queries (the report's own definitions) in the same order, and the same one-second
// processor sample, with plain COM and nothing else (no conversion into a report, no JSON).
// Prints how many rows it read; with "--tiempos", also what each connection and each query
// took (on standard error).
#include "plataforma/windows/win32.h"
// After <windows.h>.
#include <wbemidl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "collector/consultas_wmi.h"

namespace {

using plataforma::ColumnaWmi;
using plataforma::ConsultaWmi;
using plataforma::windows::Ancho;
using plataforma::windows::BstrPropio;
using plataforma::windows::ComPropio;
using plataforma::windows::VariantePropia;

bool tiempos = false;

// Milliseconds since `desde`.
double Ms(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - desde).count();
}

// The locator and one connection per namespace, kept for the whole run.
class Sonda {
 public:
  explicit Sonda(IWbemLocator* localizador) : localizador_(localizador) {}

  // Runs the query and reads every column of every row; returns the rows, or the text of the
  // first column of each row in textos when asked.
  int Correr(const std::string& espacio, const std::string& wql, const std::vector<ColumnaWmi>& columnas,
             std::vector<std::wstring>* textos = nullptr) {
    IWbemServices* s = Conectar(espacio);
    if (s == nullptr) return 0;
    const auto inicio = std::chrono::steady_clock::now();
    const BstrPropio lenguaje(SysAllocString(L"WQL"));
    const BstrPropio texto(SysAllocString(Ancho(wql).c_str()));
    ComPropio<IEnumWbemClassObject> filas;
    const HRESULT hr = s->ExecQuery(lenguaje.get(), texto.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                    nullptr, filas.put());
    if (FAILED(hr) || !filas) return 0;
    std::vector<std::wstring> nombres;
    for (const ColumnaWmi& c : columnas) nombres.push_back(Ancho(c.nombre));
    int n = 0;
    for (;;) {
      ComPropio<IWbemClassObject> o;
      ULONG devueltos = 0;
      if (filas.get()->Next(30000, 1, o.put(), &devueltos) != WBEM_S_NO_ERROR || devueltos == 0) break;
      ++n;
      for (std::size_t i = 0; i < nombres.size(); ++i) {
        VariantePropia v;
        if (SUCCEEDED(o.get()->Get(nombres[i].c_str(), 0, v.put(), nullptr, nullptr)) && i == 0 && textos != nullptr) {
          textos->push_back(v.v.vt == VT_BSTR && v.v.bstrVal != nullptr ? v.v.bstrVal : L"");
        }
      }
    }
    if (tiempos) std::fprintf(stderr, "%9.2f ms  %d filas  %s\n", Ms(inicio), n, wql.substr(0, 70).c_str());
    return n;
  }
  int Correr(const ConsultaWmi& c, std::vector<std::wstring>* textos = nullptr) {
    return Correr(c.espacio, c.Wql(), c.columnas, textos);
  }

 private:
  IWbemServices* Conectar(const std::string& espacio) {
    auto it = conexiones_.find(espacio);
    if (it != conexiones_.end()) return it->second.get();
    ComPropio<IWbemServices>& s = conexiones_[espacio];
    const auto inicio = std::chrono::steady_clock::now();
    const BstrPropio nombre(SysAllocString(Ancho(espacio).c_str()));
    if (FAILED(
            localizador_.get()->ConnectServer(nombre.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, s.put()))) {
      s.Reset();
    }
    if (tiempos) std::fprintf(stderr, "%9.2f ms  ConnectServer(%s)\n", Ms(inicio), espacio.c_str());
    if (s) {
      CoSetProxyBlanket(s.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }
    return s.get();
  }

  ComPropio<IWbemLocator> localizador_;
  std::map<std::string, ComPropio<IWbemServices>> conexiones_;
};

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

// Every query of a report, in the report's order, and the processor sample; the rows read.
int Consultas(Sonda& sonda, double& uso) {
  using namespace collector;  // NOLINT(google-build-using-namespace): the report's query table
  int filas = 0;
  for (const ConsultaWmi* c : {&kConsultaEquipo, &kConsultaBios, &kConsultaPlaca, &kConsultaProducto, &kConsultaChasis,
                               &kConsultaSistema, &kConsultaRevisiones, &kConsultaProcesador}) {
    filas += sonda.Correr(*c);
  }
  const auto muestra = std::chrono::steady_clock::now();
  uso = UsoCPU();
  if (tiempos) std::fprintf(stderr, "%9.2f ms  muestra del procesador\n", Ms(muestra));
  filas += sonda.Correr(kConsultaModulosMemoria);
  std::vector<std::wstring> objetos;
  filas += sonda.Correr(kConsultaDiscos, &objetos);
  filas += sonda.Correr(kConsultaContadores);
  for (const std::wstring& objeto : objetos) {
    if (objeto.empty()) continue;
    filas += sonda.Correr(kConsultaContadores.espacio, WqlContadoresDeDisco(plataforma::windows::Estrecho(objeto)),
                          kConsultaContadores.columnas);
  }
  if (sonda.Correr(kConsultaBateria) > 0) {
    filas += 1;
    for (const ConsultaWmi* c : {&kConsultaCapacidadDiseno, &kConsultaCapacidadMaxima, &kConsultaCiclos}) {
      filas += sonda.Correr(*c);
    }
  }
  for (const ConsultaWmi* c :
       {&kConsultaAdaptadores, &kConsultaConfiguraciones, &kConsultaAntivirus, &kConsultaDefender}) {
    filas += sonda.Correr(*c);
  }
  return filas;
}

}  // namespace

int main(int argc, char** argv) {
  tiempos = argc > 1 && std::strcmp(argv[1], "--tiempos") == 0;
  const auto inicio = std::chrono::steady_clock::now();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                       EOAC_NONE, nullptr);
  int filas = 0;
  double uso = 0;
  {
    ComPropio<IWbemLocator> localizador;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(localizador.put())))) {  // NOLINT: COM's documented cast
      return 1;
    }
    if (tiempos) std::fprintf(stderr, "%9.2f ms  COM y CoCreateInstance(WbemLocator)\n", Ms(inicio));
    Sonda sonda(localizador.release());
    filas = Consultas(sonda, uso);
  }  // every COM object goes before COM itself
  CoUninitialize();
  if (tiempos) std::fprintf(stderr, "%9.2f ms  en total\n", Ms(inicio));
  std::printf("%d filas, cpu %.1f%%\n", filas, uso);
  return 0;
}
