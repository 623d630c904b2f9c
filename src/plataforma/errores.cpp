// The platform's recognisable outcomes, shared by every implementation.
#include "plataforma/cerrojos.h"
#include "plataforma/http.h"
#include "plataforma/procesos.h"
#include "plataforma/servicios.h"
#include "plataforma/wmi.h"

namespace plataforma {

const base::Error& ErrWmiEspacioInexistente = base::Centinela("wmi: el espacio de nombres no existe");
const base::Error& ErrWmiClaseInexistente = base::Centinela("wmi: la clase no existe");
const base::Error& ErrWmiTiempoAgotado = base::Centinela("wmi: el proveedor no respondió a tiempo");
// English: uninstall also recognises a service that is gone by "not installed" in the text.
const base::Error& ErrServicioNoInstalado = base::Centinela("the service is not installed");
const base::Error& ErrHttpCancelado = base::Centinela("pedido cancelado");
const base::Error& ErrHttpTiempoAgotado = base::Centinela("tiempo de espera agotado");
const base::Error& ErrCerrojoOcupado = base::Centinela("el cerrojo sigue tomado");
const base::Error& ErrProcesoDetenido = base::Centinela("proceso detenido");

}  // namespace plataforma
