/*
 * Opens services by name through the local service control manager, to read their state and
 * configuration, change how they start, and start or stop them. Conectar opens the manager, Abrir
 * uses that connection to open one service, and the object it returns owns its own service handle.
 * Starting and stopping only send the request: neither waits for the service to get there, so a
 * caller that needs the final state has to follow it with Marcha.
 */
#include "plataforma/windows/servicios_ajenos_windows.h"

#include <string>
#include <vector>

#include "base/formato.h"
#include "plataforma/servicios.h"
#include "plataforma/windows/win32.h"

namespace plataforma::windows {
namespace {

class ServicioAjenoWindows final : public ServicioAjeno {
 public:
  ServicioAjenoWindows(std::string nombre, ServicioPropio servicio)
      : nombre_(std::move(nombre)), servicio_(std::move(servicio)) {}

  base::Resultado<MarchaServicio> Marcha() override {
    SERVICE_STATUS estado{};
    if (!QueryServiceStatus(servicio_.get(), &estado)) return {{}, ErrorUltimo(llamada("QueryServiceStatus"))};
    // The number is cast without any mapping, so the values of MarchaServicio must match the
    // SERVICE_* state codes.
    return {static_cast<MarchaServicio>(estado.dwCurrentState), {}};
  }

  base::Resultado<ConfiguracionServicio> Configuracion() override {
    DWORD necesario = 0;
    // Meant to fail: with no buffer it only reports the size needed. Any error other than a short
    // buffer is a real one.
    QueryServiceConfigW(servicio_.get(), nullptr, 0, &necesario);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {{}, ErrorUltimo(llamada("QueryServiceConfigW"))};
    // Larger than the structure itself, because the strings its pointers refer to are stored
    // behind it in the same buffer.
    std::vector<std::uint8_t> bufer(necesario);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(bufer.data());  // NOLINT: the API's buffer
    if (!QueryServiceConfigW(servicio_.get(), config, necesario, &necesario)) {
      return {{}, ErrorUltimo(llamada("QueryServiceConfigW"))};
    }
    ConfiguracionServicio c;
    c.inicio = static_cast<InicioServicio>(config->dwStartType);
    SERVICE_DELAYED_AUTO_START_INFO retraso{};
    if (QueryServiceConfig2W(servicio_.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                             reinterpret_cast<LPBYTE>(&retraso), sizeof retraso, &necesario)) {  // NOLINT
      c.retrasado = retraso.fDelayedAutostart != FALSE;
    } else if (GetLastError() != ERROR_INVALID_LEVEL) {  // a system without the flag: never delayed
      return {{}, ErrorUltimo(llamada("QueryServiceConfig2W", "retraso"))};
    }
    return {c, {}};
  }

  base::Error PonerInicio(InicioServicio inicio) override {
    // SERVICE_NO_CHANGE and the null pointers leave every other setting as it was.
    if (!ChangeServiceConfigW(servicio_.get(), SERVICE_NO_CHANGE, static_cast<DWORD>(inicio), SERVICE_NO_CHANGE,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
      return ErrorUltimo(llamada("ChangeServiceConfigW"));
    }
    // The delayed flag is a separate setting that the call above doesn't touch, so it is cleared
    // here: an automatic start set through this method is not delayed. If this step fails, the new
    // start type already stands.
    SERVICE_DELAYED_AUTO_START_INFO retraso{FALSE};
    if (!ChangeServiceConfig2W(servicio_.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &retraso) &&
        GetLastError() != ERROR_INVALID_LEVEL) {
      return ErrorUltimo(llamada("ChangeServiceConfig2W", "retraso"));
    }
    return {};
  }

  base::Error Arrancar() override {
    // A service that is already running counts as started.
    if (!StartServiceW(servicio_.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
      return ErrorUltimo(llamada("StartServiceW"));
    }
    return {};
  }

  base::Error Parar() override {
    SERVICE_STATUS estado{};
    // Unlike Arrancar, this makes no exception for a service already in the wanted state: stopping
    // one that isn't running returns the error.
    if (!ControlService(servicio_.get(), SERVICE_CONTROL_STOP, &estado)) {
      return ErrorUltimo(llamada("ControlService", "SERVICE_CONTROL_STOP"));
    }
    return {};
  }

 private:
  // Names the failed call for the error text, such as ControlService(X, SERVICE_CONTROL_STOP) for
  // a service X.
  std::string llamada(std::string_view api, std::string_view mas = {}) const {
    return mas.empty() ? base::Sprintf("%s(%s)", api, nombre_) : base::Sprintf("%s(%s, %s)", api, nombre_, mas);
  }

  std::string nombre_;
  ServicioPropio servicio_;
};

class ConexionServiciosWindows final : public ConexionServicios {
 public:
  explicit ConexionServiciosWindows(ServicioPropio scm) : scm_(std::move(scm)) {}

  base::Resultado<std::unique_ptr<ServicioAjeno>> Abrir(std::string_view nombre) override {
    const std::wstring ancho = Ancho(nombre);
    constexpr DWORD kTodo =
        SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP;
    ServicioPropio servicio(OpenServiceW(scm_.get(), ancho.c_str(), kTodo));
    // Without the rights to change it, it can still be read: the changes then fail by themselves.
    if (!servicio && GetLastError() == ERROR_ACCESS_DENIED) {
      servicio = ServicioPropio(OpenServiceW(scm_.get(), ancho.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    }
    if (!servicio) {
      // Taken before the message is built, since later calls may overwrite the thread's last
      // error.
      const DWORD codigo = GetLastError();
      base::Error err = ErrorWin32(base::Sprintf("OpenServiceW(%s)", nombre), codigo);
      // Wrapped so that callers can recognise a service that isn't installed by
      // ErrServicioNoInstalado instead of by the Windows code.
      if (codigo == ERROR_SERVICE_DOES_NOT_EXIST) err = base::Wrap(err.Mensaje(), {ErrServicioNoInstalado});
      return {nullptr, err};
    }
    return {std::make_unique<ServicioAjenoWindows>(std::string(nombre), std::move(servicio)), {}};
  }

 private:
  ServicioPropio scm_;
};

}  // namespace

base::Resultado<std::unique_ptr<ConexionServicios>> ServiciosAjenosWindows::Conectar() {
  // Connecting is the only manager right needed here; the rights over each service are asked for
  // in Abrir.
  ServicioPropio scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!scm) return {nullptr, ErrorUltimo("OpenSCManagerW")};
  return {std::make_unique<ConexionServiciosWindows>(std::move(scm)), {}};
}

}  // namespace plataforma::windows
