// The MSI package's custom actions (corvialtex-instalador.dll, in the package's Binary table).
// msiexec runs the deferred ones as the system: they run the installed agent's own commands
// and turn the result file it leaves into a line of the installer's log or into the error
// that rolls the installation back. What they decide is in acciones.cpp.
#include "plataforma/windows/win32.h"
//
#include <msi.h>
#include <msiquery.h>

#include <exception>
#include <filesystem>
#include <string>

#include "base/formato.h"
#include "base/ruta.h"
#include "base/texto.h"
#include "instalador/acciones.h"
#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/procesos_windows.h"

namespace {

using plataforma::windows::Ancho;
using plataforma::windows::Estrecho;

constexpr const wchar_t* kServicio = L"CorvialtexAgent";

// The deferred actions, whose CustomActionData the immediate one sets under their names.
constexpr const wchar_t* kInstalar = L"InstalarAgente";
constexpr const wchar_t* kDeshacer = L"DeshacerAgente";
constexpr const wchar_t* kQuitar = L"QuitarAgente";

// A text msiexec gives through a buffer: asked once for its length, then read. Empty when it
// cannot be had.
template <class Leer>
std::string textoMsi(Leer leer) {
  DWORD largo = 0;
  wchar_t vacio[1] = {};
  if (leer(vacio, &largo) != ERROR_MORE_DATA) return {};
  std::wstring texto(largo + 1, L'\0');
  largo = static_cast<DWORD>(texto.size());
  if (leer(texto.data(), &largo) != ERROR_SUCCESS) return {};
  texto.resize(largo);
  return Estrecho(texto);
}

std::string propiedad(MSIHANDLE h, const wchar_t* nombre) {
  return textoMsi([&](wchar_t* texto, DWORD* largo) { return MsiGetPropertyW(h, nombre, texto, largo); });
}

// A text with the installation's properties in it (a formatted "[FOLDER]..." reference).
std::string formatear(MSIHANDLE h, const wchar_t* plantilla) {
  PMSIHANDLE registro = MsiCreateRecord(0);
  if (MsiRecordSetStringW(registro, 0, plantilla) != ERROR_SUCCESS) return {};
  return textoMsi([&](wchar_t* texto, DWORD* largo) { return MsiFormatRecordW(h, registro, texto, largo); });
}

// A message into the installer's log (and, for an error, the customer's dialog). The text is
// the record's field 1 under the template "[1]": whatever it holds is never formatted, so a
// "[CODIGO]" a server put in a name cannot bring a property into the log.
void mensaje(MSIHANDLE h, INSTALLMESSAGE tipo, const std::string& texto) {
  PMSIHANDLE registro = MsiCreateRecord(1);
  (void)MsiRecordSetStringW(registro, 0, L"[1]");
  (void)MsiRecordSetStringW(registro, 1, Ancho(texto).c_str());
  (void)MsiProcessMessage(h, tipo, registro);
}

UINT fallar(MSIHANDLE h, const base::Error& err) {
  mensaje(h, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), err.Mensaje());
  return ERROR_INSTALL_FAILURE;
}

bool servicioRegistrado() {
  const plataforma::windows::ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!scm) return false;
  const plataforma::windows::ServicioPropio servicio(OpenServiceW(scm.get(), kServicio, SERVICE_QUERY_STATUS));
  // A service that exists but may not be queried is there all the same.
  return servicio || GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
}

// A folder of this run for the agent's result file, which only the system and the
// administrators may open; never one that was there before.
base::Resultado<std::filesystem::path> carpetaPrivada() {
  wchar_t temporal[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, temporal) == 0) return {{}, plataforma::windows::ErrorUltimo("GetTempPathW")};
  plataforma::windows::LocalPropio<PSECURITY_DESCRIPTOR> sd;
  if (base::Error e = plataforma::windows::DescriptorDeSddl("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", sd)) return {{}, e};
  SECURITY_ATTRIBUTES atributos{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  for (int n = 0; n < 1000; ++n) {
    const std::filesystem::path dir = std::filesystem::path(temporal) /
                                      base::RutaDeUtf8(base::Sprintf("corvialtex-msi-%d-%d", GetCurrentProcessId(), n));
    if (CreateDirectoryW(dir.c_str(), &atributos)) return {dir, {}};
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {{}, plataforma::windows::ErrorUltimo("CreateDirectoryW")};
  }
  return {{}, base::NewError("no hay carpeta temporal libre para el resultado del agente")};
}

// Runs the agent with those arguments, from the system folder, within its limit.
base::Resultado<plataforma::ResultadoProceso> correrAgente(const std::string& agente,
                                                           std::vector<std::string> argumentos) {
  wchar_t sistema[MAX_PATH + 1] = {};
  (void)GetSystemDirectoryW(sistema, MAX_PATH + 1);
  plataforma::PedidoProceso pedido;
  pedido.ejecutable = agente;
  pedido.argumentos = std::move(argumentos);
  pedido.limite = instalador::kLimiteAgente;
  pedido.capturarSalida = true;
  pedido.directorio = Estrecho(sistema);
  plataforma::windows::ProcesosWindows procesos;
  auto [r, err] = procesos.Ejecutar(pedido);
  if (err) {
    return {{}, base::NewError(base::Sprintf("No se pudo ejecutar el agente (%s): %s", agente, err.Mensaje()))};
  }
  if (r.tiempoAgotado) return {{}, instalador::ErrorTiempoAgotado()};
  return {std::move(r), {}};
}

base::Resultado<instalador::Datos> datosDeLaAccion(MSIHANDLE h) {
  return instalador::DecodificarDatos(propiedad(h, L"CustomActionData"));
}

// "uninstall --conservar-archivos" of the installed agent: its error, if it failed.
base::Error quitarAgente(MSIHANDLE h) {
  auto [datos, err] = datosDeLaAccion(h);
  if (err) return err;
  if (datos.agente.empty()) return base::NewError("El instalador no sabe dónde quedó el agente.");
  // Without its program nothing of the agent can run: a removal that required it could never
  // end.
  std::error_code ec;
  if (!std::filesystem::exists(base::RutaDeUtf8(datos.agente), ec) && !ec) {
    mensaje(h, INSTALLMESSAGE_INFO, "Corvialtex: no está " + datos.agente + "; no hay agente que quitar.");
    return {};
  }
  auto [r, errCorrer] = correrAgente(datos.agente, instalador::ArgumentosQuitar());
  if (errCorrer) return errCorrer;
  if (r.codigoSalida != 0) return instalador::ErrorSinResultado(r.codigoSalida, r.errores);
  mensaje(h, INSTALLMESSAGE_INFO, "Corvialtex: " + base::TextoMostrable(r.salida, 1000));
  return {};
}

template <class F>
UINT protegido(MSIHANDLE h, F accion) {
  try {
    return accion();
  } catch (const std::exception& e) {
    return fallar(h, base::NewError(base::Sprintf("Falló la acción del instalador del agente: %s", e.what())));
  } catch (...) {
    return fallar(h, base::NewError("Falló la acción del instalador del agente."));
  }
}

}  // namespace

// Immediate: hands the package's properties and the installed agent's path to the deferred
// actions, and notes whether the agent's service was there before this package ran.
extern "C" __declspec(dllexport) UINT __stdcall PrepararAgente(MSIHANDLE h) {
  return protegido(h, [h]() -> UINT {
    instalador::Datos datos;
    // From the folder, not "[#AgenteExe]", which is blank while the file is being removed.
    datos.agente = formatear(h, L"[INSTALLFOLDER]corvialtex-agent.exe");
    const std::string soloAgente = instalador::CodificarDatos(datos);
    datos.codigo = propiedad(h, L"CODIGO");
    datos.servidor = propiedad(h, L"SERVIDOR");
    datos.soporte = propiedad(h, L"SOPORTE");
    // Only the installation's action carries the code; MsiHiddenProperties keeps both out of
    // the log.
    if (MsiSetPropertyW(h, kInstalar, Ancho(instalador::CodificarDatos(datos)).c_str()) != ERROR_SUCCESS ||
        MsiSetPropertyW(h, kDeshacer, Ancho(soloAgente).c_str()) != ERROR_SUCCESS ||
        MsiSetPropertyW(h, kQuitar, Ancho(soloAgente).c_str()) != ERROR_SUCCESS ||
        MsiSetPropertyW(h, L"AgentePrevio", servicioRegistrado() ? L"1" : L"") != ERROR_SUCCESS) {
      return fallar(h, base::NewError("El instalador no pudo preparar sus acciones."));
    }
    return ERROR_SUCCESS;
  });
}

// Deferred, as the system: "enroll" with the package's code, or "actualizar", from the
// installed executable; its result file says how it went.
extern "C" __declspec(dllexport) UINT __stdcall InstalarAgente(MSIHANDLE h) {
  return protegido(h, [h]() -> UINT {
    auto [datos, err] = datosDeLaAccion(h);
    // Some msiexec implementations keep the action's data as a property of the session and
    // list it at the log's end, code included: it is emptied where that is allowed.
    (void)MsiSetPropertyW(h, L"CustomActionData", L"");
    if (err) return fallar(h, err);
    if (base::Error e = instalador::Validar(datos)) return fallar(h, e);
    auto [dir, errDir] = carpetaPrivada();
    if (errDir) {
      return fallar(h, base::NewError("No se pudo preparar la carpeta del resultado del agente: " + errDir.Mensaje()));
    }
    const std::filesystem::path resultado = dir / "resultado.txt";
    auto [r, errCorrer] =
        correrAgente(datos.agente, instalador::ArgumentosInstalar(datos, base::Utf8DeRuta(resultado)));
    // Read, then the folder goes, whatever the run gave.
    plataforma::windows::ArchivosWindows archivos;
    auto [contenido, errLeer] = errCorrer ? base::Resultado<std::string>{} : archivos.Leer(resultado);
    (void)plataforma::BorrarArbol(archivos, dir);
    if (errCorrer) return fallar(h, errCorrer);
    if (errLeer) {
      if (base::Is(errLeer, plataforma::ErrNoExiste)) {
        return fallar(h, instalador::ErrorSinResultado(r.codigoSalida, r.errores));
      }
      return fallar(h, base::NewError("No se pudo leer el resultado del agente: " + errLeer.Mensaje()));
    }
    auto [texto, errResultado] = instalador::LeerResultado(contenido, r.codigoSalida);
    if (errResultado) return fallar(h, errResultado);
    mensaje(h, INSTALLMESSAGE_INFO, "Corvialtex: " + texto);
    return ERROR_SUCCESS;
  });
}

// Immediate, once InstalarAgente has taken its data into the installation's script: the code
// leaves the session's properties. A log that lists them all at its end, as some msiexec
// implementations write it whatever MsiHiddenProperties says, then has no code to show.
extern "C" __declspec(dllexport) UINT __stdcall OlvidarCodigo(MSIHANDLE h) {
  return protegido(h, [h]() -> UINT {
    (void)MsiSetPropertyW(h, L"CODIGO", L"");
    (void)MsiSetPropertyW(h, kInstalar, L"");
    return ERROR_SUCCESS;
  });
}

// Rollback, as the system, only when the agent was not there before (the sequence's
// condition): what the failed installation registered goes. A failure here is only logged.
extern "C" __declspec(dllexport) UINT __stdcall DeshacerAgente(MSIHANDLE h) {
  return protegido(h, [h]() -> UINT {
    if (base::Error e = quitarAgente(h)) {
      mensaje(h, INSTALLMESSAGE_INFO, "Corvialtex: no se pudo deshacer la instalación del agente: " + e.Mensaje());
    }
    return ERROR_SUCCESS;
  });
}

// Deferred, as the system, on a removal that is not an upgrade's: the service, the links and
// the data go before msiexec removes the files; if the agent cannot, nothing is removed.
extern "C" __declspec(dllexport) UINT __stdcall QuitarAgente(MSIHANDLE h) {
  return protegido(h, [h]() -> UINT {
    if (base::Error e = quitarAgente(h)) return fallar(h, e);
    return ERROR_SUCCESS;
  });
}
