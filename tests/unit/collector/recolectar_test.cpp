/*
 * Drives the collection of a machine's report against a fake clock, system, WMI and registry. Some
 * tests hand RecolectarCon their own short list of sections, to show what the driver does with
 * errors, exceptions and a spent time limit; others call Recolectar, which runs the real list.
 * Each section writes into a shared Reporte and returns an error, and the driver turns failures
 * into lines that begin with the section's name. Delays advance the fake clock, so limits of
 * minutes are tested without waiting.
 */
#include "collector/recolectar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

#include "base/formato.h"
#include "base/json.h"
#include "collector/consultas_wmi.h"
#include "fakes/registro_falso.h"
#include "fakes/reloj_falso.h"
#include "fakes/sistema_falso.h"
#include "fakes/wmi_falso.h"

namespace collector {
namespace {

using base::Error;

// The fakes must stay declared before fuentes, since members are built in order and fuentes is
// made from them. wmi gets the clock so that a delay set with Tardar passes on the clock the time
// limit is read from. Tests change the fakes after construction and the collection sees it.
struct EntornoRecoleccion {
  fakes::InfoSistemaFalsa sistema;
  fakes::RelojFalso reloj{base::Instante::DesdeUnix(1714568645, 250000000)};
  fakes::WmiFalso wmi{&reloj};
  fakes::RegistroFalso registro;
  Fuentes fuentes{sistema, reloj, wmi, &registro};
};

using std::chrono::milliseconds;
using std::chrono::seconds;
const std::string kAgotado = "se agotó el tiempo de la recolección";

Seccion Falla(std::string_view nombre, std::string mensaje) {
  // mensaje is captured by copy because the section runs after Falla has returned.
  return {nombre, [mensaje](Reporte&) { return base::NewError(mensaje); }};
}

TEST(RecolectarTest, EmptyReportHasEveryListAndTheMachineName) {
  EntornoRecoleccion e;
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", {});
  EXPECT_EQ(r.Version, 1);
  EXPECT_EQ(r.AgenteVersion, "0.7.0");
  EXPECT_EQ(base::FormatearRFC3339(r.TomadoEn), "2024-05-01T13:04:05.25Z");
  EXPECT_EQ(r.Equipo.Hostname, "PC-PRUEBA");
  const base::Json j = AJson(r);
  // Lists with nothing in them must come out as empty arrays, not null; the battery, by contrast,
  // is null when there is none.
  for (const char* lista : {"discos", "volumenes", "red", "impresoras", "errores"}) {
    EXPECT_TRUE(j[lista].is_array() && j[lista].empty()) << lista;
  }
  EXPECT_TRUE(j["bateria"].is_null());
}

TEST(RecolectarTest, HostNameFailureLeavesItEmptyWithoutAnErrorLine) {
  EntornoRecoleccion e;
  e.sistema.errorNombreHost = base::NewError("GetComputerNameExW: falló");
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", {});
  EXPECT_EQ(r.Equipo.Hostname, "");
  EXPECT_TRUE(r.Errores.empty());
}

TEST(RecolectarTest, FailuresAndFaultsBecomeLinesAndTheDriverGoesOn) {
  EntornoRecoleccion e;
  bool ultimaCorrio = false;
  // A section can fail in two ways. A returned error keeps its text, wrapped cause included. A
  // thrown exception is marked as pánico and gives its what(), or a fixed phrase when, as with 42,
  // it is not a std::exception. Either way the next section runs, and data written before the
  // error stays.
  const std::vector<Seccion> secciones = {
      {"equipo",
       [](Reporte& r) {
         r.Equipo.Fabricante = "ACME";
         return Error{};
       }},
      {"sistema",
       [](Reporte& r) {
         r.Sistema.Nombre = "Windows 11 Pro";  // partial data stays with the error
         return base::Errorf("consulta: %w", base::NewError("0x80041010"));
       }},
      {"cpu", [](Reporte&) -> Error { throw std::out_of_range("índice 3 fuera de rango [0,3)"); }},
      {"memoria", [](Reporte&) -> Error { throw 42; }},
      Falla("discos", "sin espacio de almacenamiento"),
      {"seguridad",
       [&](Reporte&) {
         ultimaCorrio = true;
         return Error{};
       }},
  };
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", secciones);
  EXPECT_TRUE(ultimaCorrio);
  EXPECT_EQ(r.Equipo.Fabricante, "ACME");
  EXPECT_EQ(r.Sistema.Nombre, "Windows 11 Pro");
  EXPECT_EQ(r.Errores, (std::vector<std::string>{
                           "sistema: consulta: 0x80041010",
                           "cpu: pánico: índice 3 fuera de rango [0,3)",
                           "memoria: pánico: excepción desconocida",
                           "discos: sin espacio de almacenamiento",
                       }));
}

TEST(RecolectarTest, BatteryMakesALaptop) {
  struct Caso {
    std::string tipoChasis;
    bool conBateria;
    std::string tipoFinal;
  };
  // What counts is that r.Bateria is set, even to an empty Bateria. The type is then LAPTOP
  // whatever the chassis said; without a battery the chassis type stays, including the empty one.
  for (const Caso& c : std::vector<Caso>{{"ESCRITORIO", true, "LAPTOP"},
                                         {"OTRO", true, "LAPTOP"},
                                         {"", true, "LAPTOP"},
                                         {"LAPTOP", true, "LAPTOP"},
                                         {"ESCRITORIO", false, "ESCRITORIO"},
                                         {"", false, ""}}) {
    EntornoRecoleccion e;
    const std::vector<Seccion> secciones = {
        {"equipo",
         [&](Reporte& r) {
           r.Equipo.Tipo = c.tipoChasis;
           return Error{};
         }},
        {"bateria",
         [&](Reporte& r) {
           if (c.conBateria) r.Bateria = Bateria{};
           return Error{};
         }},
    };
    EXPECT_EQ(RecolectarCon(e.fuentes, "0.7.0", secciones).Equipo.Tipo, c.tipoFinal)
        << c.tipoChasis << (c.conBateria ? " con batería" : " sin batería");
  }
}

TEST(RecolectarTest, AFailingValueSectionKeepsWhatItReturned) {
  EntornoRecoleccion e;
  const std::vector<Seccion> secciones = {
      {"discos",
       [](Reporte& r) {
         r.Discos = {Disco{.Modelo = "SSD 1"}};
         return base::NewError("contadores: acceso denegado");
       }},
  };
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", secciones);
  ASSERT_EQ(r.Discos.size(), 1U);
  EXPECT_EQ(r.Errores, std::vector<std::string>{"discos: contadores: acceso denegado"});
}

TEST(RecolectarTest, TheSectionsRunInReportOrder) {
  EntornoRecoleccion e;
  std::vector<std::string_view> nombres;
  for (const Seccion& s : Secciones(e.fuentes)) nombres.push_back(s.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string_view>{"equipo", "sistema", "cpu", "memoria", "discos", "volumenes",
                                                    "bateria", "red", "impresoras", "seguridad"}));
}

TEST(RecolectarTest, WithoutWmiEverySectionFailsInOrderAndTheReportStillComes) {
  EntornoRecoleccion e;
  // These faults go on the system fake because WMI is not the source of everything: the memory
  // line checked below is this very text.
  e.sistema.errorMemoria = base::NewError("GlobalMemoryStatusEx: falló");
  e.sistema.errorParticiones = base::NewError("FindFirstVolumeW: falló");
  const Reporte r = Recolectar(e.fuentes, "0.7.0");
  std::vector<std::string> secciones;
  for (const std::string& linea : r.Errores) secciones.push_back(linea.substr(0, linea.find(':')));
  EXPECT_EQ(secciones, (std::vector<std::string>{"equipo", "sistema", "cpu", "memoria", "discos", "volumenes",
                                                 "bateria", "red", "impresoras", "seguridad"}));
  EXPECT_TRUE(AJson(r)["impresoras"].is_array());
  EXPECT_EQ(r.Errores[3], "memoria: GlobalMemoryStatusEx: falló");
  EXPECT_EQ(r.Errores.back(), "seguridad: no se pudo leer el estado del antivirus");
  EXPECT_EQ(r.Equipo.Tipo, "");
  EXPECT_FALSE(r.Memoria.Modulos);
  EXPECT_FALSE(r.Bateria);
  EXPECT_EQ(r.Equipo.Hostname, "PC-PRUEBA");
}

// Sections that take time on the fake clock, and note that they ran.
struct Cronometradas {
  EntornoRecoleccion& e;
  std::vector<std::string> corridas;

  Seccion Tarda(std::string_view nombre, base::Duracion duracion) {
    // The section captures this, so the Cronometradas object has to stay in place for as long as
    // its sections can run.
    return {nombre, [this, nombre, duracion](Reporte&) {
              corridas.emplace_back(nombre);
              e.reloj.Avanzar(duracion);
              return Error{};
            }};
  }
};

TEST(RecolectarTest, SectionsWhoseTurnComesAfterTheLimitAreReportedInsteadOfRun) {
  EntornoRecoleccion e;
  // The limit is on the monotonic clock, so moving the system clock by 86400 seconds costs
  // nothing. The time spent is 100 + 0 + 20 = 120: cpu starts at 100 and may run, while memoria's
  // turn comes at 120, when none is left.
  e.fuentes.limite = e.reloj.Monotono() + seconds(120);
  Cronometradas c{e};
  const std::vector<Seccion> secciones = {
      c.Tarda("equipo", seconds(100)),
      // Setting the system clock a day ahead spends none of the time.
      {"sistema",
       [&](Reporte&) {
         c.corridas.emplace_back("sistema");
         e.reloj.Fijar(base::Instante::DesdeUnix(e.reloj.Ahora().unix + 86400));
         return Error{};
       }},
      c.Tarda("cpu", seconds(20)),  // ends right at the limit
      c.Tarda("memoria", seconds(0)),
      Falla("discos", "no llega a correr"),
      c.Tarda("seguridad", seconds(0)),
  };
  const Reporte r = RecolectarCon(e.fuentes, "0.7.0", secciones);
  EXPECT_EQ(c.corridas, (std::vector<std::string>{"equipo", "sistema", "cpu"}));
  // discos carries the time limit's message and not the one from Falla, which shows that it was
  // not run.
  EXPECT_EQ(r.Errores,
            (std::vector<std::string>{"memoria: " + kAgotado, "discos: " + kAgotado, "seguridad: " + kAgotado}));
}

TEST(RecolectarTest, EveryQueryWaitsAtMostTheTimeLeftAndNoneIsAskedAfterIt) {
  EntornoRecoleccion e;
  e.wmi.Responder(kConsultaEquipo, {{{"Manufacturer", std::string("ACME")}}});
  e.wmi.Tardar(kConsultaEquipo, seconds(10));
  // A stalled provider: this query would never answer.
  e.wmi.Tardar(kConsultaBios, std::chrono::hours(1));
  const Reporte r = Recolectar(e.fuentes, "0.7.0");

  EXPECT_EQ(r.Equipo.Fabricante, "ACME");
  // The machine's other queries and every later section found no time left.
  ASSERT_EQ(e.wmi.consultas.size(), 2U);
  EXPECT_EQ(e.wmi.consultas[1].second, kConsultaBios.Wql());
  // The first query is allowed the full budget. It takes 10 seconds, so the second may wait 110 of
  // the 120. That one uses up the rest, and later sections are reported without asking WMI.
  EXPECT_EQ(e.wmi.plazos, (std::vector<milliseconds>{kPresupuestoRecoleccion, seconds(110)}));
  std::vector<std::string> esperadas;
  for (const char* s :
       {"sistema", "cpu", "memoria", "discos", "volumenes", "bateria", "red", "impresoras", "seguridad"}) {
    esperadas.push_back(std::string(s) + ": " + kAgotado);
  }
  EXPECT_EQ(r.Errores, esperadas);
}

// A network printer that answers only when the test lets it (or, against a hang, after 30 s),
// and may stop the collection as it is asked.
struct ImpresoraColgada {
  std::stop_source parar;
  bool pararAlPreguntar = false;
  std::promise<void> soltar;
  std::shared_future<void> soltada = soltar.get_future().share();
  // Atomic because the printer's call can still be running on another thread when the test reads
  // it.
  std::atomic<bool> respondio{false};

  // The collection of e finds this printer, and waits for it for up to an hour.
  static std::shared_ptr<ImpresoraColgada> En(EntornoRecoleccion& e, bool pararAlPreguntar) {
    auto colgada = std::make_shared<ImpresoraColgada>();
    colgada->pararAlPreguntar = pararAlPreguntar;
    e.fuentes.parar = colgada->parar.get_token();
    // An hour for the printers rules out their own timeout as the reason the wait ends, which
    // leaves the collection's limit or the stop.
    e.fuentes.redImpresoras.plazo = std::chrono::hours(1);
    // The callback holds its own shared_ptr: the collection may give up and the test may end while
    // this call is still waiting, so the object has to live on.
    e.fuentes.redImpresoras.ipp = [colgada](const std::string&) -> base::Resultado<AtributosIPP> {
      if (colgada->pararAlPreguntar) colgada->parar.request_stop();
      (void)colgada->soltada.wait_for(seconds(30));
      colgada->respondio = true;
      return {{}, base::NewError("sin respuesta")};
    };
    e.wmi.Responder(kConsultaImpresoras, {{{"Name", std::string("Oficina")},
                                           {"DriverName", std::string("Láser")},
                                           {"PortName", std::string("IP_10.0.0.9")}}});
    e.wmi.Responder(kConsultaPuertosImpresora, {});
    return colgada;
  }
};

TEST(RecolectarTest, TheNetworkPrintersAreNotWaitedForPastTheLimit) {
  EntornoRecoleccion e;
  const auto colgada = ImpresoraColgada::En(e, false);
  // The first query leaves half a millisecond: enough to read the printers, not to wait for them.
  e.wmi.Responder(kConsultaEquipo, {});
  e.wmi.Tardar(kConsultaEquipo, kPresupuestoRecoleccion - std::chrono::microseconds(500));

  const Reporte r = Recolectar(e.fuentes, "0.7.0");
  // Read before the release, since afterwards the call may finish at any moment. The release then
  // spares the leftover call its 30 seconds.
  EXPECT_FALSE(colgada->respondio);
  colgada->soltar.set_value();
  ASSERT_EQ(r.Impresoras.size(), 1U);
  EXPECT_EQ(r.Impresoras[0].Nombre, "Oficina");
  for (const std::string& linea : r.Errores) EXPECT_FALSE(linea.starts_with("impresoras:")) << linea;
}

// The service stopping: a printer that is being asked stops the collection, and then hangs.
// Its wait ends there, and nothing more is asked of the machine.
TEST(RecolectarTest, AStopEndsTheWaitForThePrintersAndRunsNoLaterSection) {
  EntornoRecoleccion e;
  const auto colgada = ImpresoraColgada::En(e, true);

  const Reporte r = Recolectar(e.fuentes, "0.7.0");
  EXPECT_FALSE(colgada->respondio);
  colgada->soltar.set_value();
  ASSERT_FALSE(r.Errores.empty());
  // seguridad comes after the printers, so its line shows that the stop was seen before its turn.
  // The printer ports being the last query shows that WMI was asked nothing later.
  EXPECT_EQ(r.Errores.back(), "seguridad: la recolección se detuvo");
  ASSERT_FALSE(e.wmi.consultas.empty());
  EXPECT_EQ(e.wmi.consultas.back().second, kConsultaPuertosImpresora.Wql());
}

TEST(RecolectarTest, AStoppedCollectionRunsNoSectionAndAsksNoQuery) {
  EntornoRecoleccion e;
  std::stop_source parar;
  parar.request_stop();
  e.fuentes.parar = parar.get_token();
  const Reporte r = Recolectar(e.fuentes, "0.7.0");
  EXPECT_TRUE(e.wmi.consultas.empty());
  // A section that is not run still gets its line, one for each of the ten, so it can be told from
  // one that found nothing.
  ASSERT_EQ(r.Errores.size(), 10U);
  EXPECT_EQ(r.Errores.front(), "equipo: la recolección se detuvo");
}

}  // namespace
}  // namespace collector
