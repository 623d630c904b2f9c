// The report: one inventory and health snapshot of the PC, as the server receives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/instante.h"
#include "base/json.h"

namespace collector {

struct Equipo {
  std::string Hostname;
  std::string Fabricante;
  std::string Modelo;
  std::string NumeroSerie;
  std::string UUID;
  std::string Tipo;  // "ESCRITORIO", "LAPTOP" or "OTRO"
  std::string UsuarioActual;
};

struct Sistema {
  std::string Nombre;
  std::string Version;
  std::string Build;
  std::string Arquitectura;
  std::optional<base::Instante> FechaInstalacion;
  std::optional<base::Instante> UltimoReinicio;
  std::uint64_t UptimeSegundos = 0;
  std::optional<base::Instante> UltimaActualizacion;
};

struct CPU {
  std::string Modelo;
  std::int64_t Nucleos = 0;
  std::int64_t Hilos = 0;
  double MHz = 0;
  double UsoPorcentaje = 0;
};

struct ModuloMemoria {
  std::uint64_t CapacidadBytes = 0;
  std::uint32_t VelocidadMHz = 0;
  std::string Fabricante;
  std::string NumeroParte;
  std::string Ranura;
};

struct Memoria {
  std::uint64_t TotalBytes = 0;
  std::uint64_t DisponibleBytes = 0;
  double UsoPorcentaje = 0;
  // Null only when the memory section failed before reading the modules.
  std::optional<std::vector<ModuloMemoria>> Modulos;
};

struct Disco {
  std::string Modelo;
  std::string NumeroSerie;
  std::string Tipo;
  std::string Bus;
  std::uint64_t TamanoBytes = 0;
  std::string Salud;
  std::optional<std::int64_t> TemperaturaC;
  std::optional<std::int64_t> DesgastePorcentaje;
  std::optional<std::uint64_t> HorasEncendido;
  std::optional<std::uint64_t> ErroresLectura;
};

struct Volumen {
  std::string Unidad;
  std::string SistemaArchivos;
  std::uint64_t TotalBytes = 0;
  std::uint64_t LibreBytes = 0;
  double UsoPorcentaje = 0;
};

struct Bateria {
  std::optional<std::uint32_t> CapacidadDisenoMWh;
  std::optional<std::uint32_t> CapacidadMaximaMWh;
  std::optional<double> SaludPorcentaje;
  std::optional<std::uint16_t> CargaPorcentaje;
  std::optional<std::uint32_t> Ciclos;
  std::string Estado;
};

struct Adaptador {
  std::string Nombre;
  std::string MAC;
  std::vector<std::string> IPs;
  std::vector<std::string> Gateway;
  std::vector<std::string> DNS;
  std::uint64_t VelocidadMbps = 0;
  bool Conectado = false;
  bool Inalambrico = false;
};

struct Tinta {
  std::string Nombre;
  std::string Color;
  std::string Tipo;
  std::int64_t Nivel = 0;  // percent; negative when the printer gives no usable level
  std::int64_t Bajo = 0;
};

struct Impresora {
  std::string Nombre;
  std::string Driver;
  std::string Puerto;
  bool EnRed = false;
  bool Predeterminada = false;
  bool DesconectadaManual = false;
  std::string Estado;
  std::string Error;
  // From here on, keys are left out when empty.
  std::string IP;
  std::string Fabricante;
  std::string Modelo;
  std::string Serie;
  std::optional<std::int64_t> ContadorPaginas;
  std::string Firmware;
  std::vector<Tinta> Tintas;
  std::vector<std::string> Alertas;
  std::string DatosDe;
};

struct Seguridad {
  std::string AntivirusNombre;
  std::optional<bool> AntivirusActivo;
  std::optional<bool> ProteccionTiempoReal;
  std::optional<std::uint32_t> AntiguedadFirmasDias;
};

struct Reporte {
  std::int64_t Version = 0;
  std::string AgenteVersion;
  base::Instante TomadoEn;
  collector::Equipo Equipo;
  collector::Sistema Sistema;
  collector::CPU CPU;
  collector::Memoria Memoria;
  std::vector<Disco> Discos;
  std::vector<Volumen> Volumenes;
  std::optional<collector::Bateria> Bateria;
  std::vector<Adaptador> Red;
  std::vector<Impresora> Impresoras;
  collector::Seguridad Seguridad;
  std::vector<std::string> Errores;
};

// The report's JSON form: keys in the documented order, null for empty optional values,
// [] for empty lists, instants in RFC 3339 UTC.
base::Json AJson(const Reporte& reporte);
base::Json AJson(const Impresora& impresora);

}  // namespace collector
