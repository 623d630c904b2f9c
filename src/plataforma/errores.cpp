// The platform's recognisable outcomes, shared by every implementation.
#include "plataforma/http.h"
#include "plataforma/servicios.h"
#include "plataforma/wmi.h"

namespace plataforma {

const base::Error ErrWmiEspacioInexistente = base::NewError("wmi: el espacio de nombres no existe");
const base::Error ErrWmiClaseInexistente = base::NewError("wmi: la clase no existe");
const base::Error ErrWmiTiempoAgotado = base::NewError("wmi: el proveedor no respondió a tiempo");
const base::Error ErrServicioNoInstalado = base::NewError("the service is not installed");
const base::Error ErrHttpCancelado = base::NewError("pedido cancelado");
const base::Error ErrHttpTiempoAgotado = base::NewError("tiempo de espera agotado");

}  // namespace plataforma
