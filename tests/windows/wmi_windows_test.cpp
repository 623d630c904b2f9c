// The WMI facility on Wine's own WMI: typed conversion, outcomes that callers tell apart,
// threads and apartments; and, against stand-ins that stall, the bounded wait for every call.
#include "plataforma/windows/wmi_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "base/formato.h"
#include "collector/consultas_wmi.h"
#include "plataforma/windows/wmi_filas.h"

namespace plataforma::windows {
namespace {

using base::Instante;

// kProcesos and kServicios copy this string when they are initialised, so it has to stay above
// them in this file.
const std::string kCimv2(kEspacioWmiPorDefecto);

// The facility is gone before the caller looks at the rows, so these tests also need rows that
// stand on their own.
base::Resultado<std::vector<FilaWmi>> Consultar(const ConsultaWmi& consulta) {
  WmiWindows wmi;
  return wmi.Consultar(consulta);
}

// Takes the WQL as written, for texts that are not a plain selection from one class: the
// ASSOCIATORS query and the misspelt one.
base::Resultado<std::vector<FilaWmi>> Consultar(std::string_view espacio, std::string_view wql,
                                                std::vector<ColumnaWmi> columnas) {
  WmiWindows wmi;
  return wmi.Consultar(espacio, wql, columnas);
}

TEST(WmiWindowsTest, TypedValuesFromRealClasses) {
  // The same property is asked for twice under different types, so that two conversions of one
  // value can be compared. Cells follow the order of the columns: 0 is the number, 1 the text.
  auto [memoria, err] =
      Consultar({kCimv2, "Win32_PhysicalMemory", {{"Capacity", TipoWmi::Natural}, {"Capacity", TipoWmi::Texto}}, {}});
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(memoria.empty());
  // uint64 arrives as text; declared unsigned it is a number, declared text the same digits.
  EXPECT_GT(memoria[0].Natural(0), 0U);
  EXPECT_EQ(std::to_string(memoria[0].Natural(0)), memoria[0].Texto(1));

  auto [procesadores, err2] = Consultar(
      {kCimv2, "Win32_Processor", {{"Name", TipoWmi::Texto}, {"NumberOfLogicalProcessors", TipoWmi::Natural}}, {}});
  ASSERT_FALSE(err2) << err2.Mensaje();
  ASSERT_FALSE(procesadores.empty());
  std::uint64_t hilos = 0;
  // There is one row per processor package, so the counts are added up before the comparison: two
  // rows with 8 each must match a system total of 16.
  for (const FilaWmi& p : procesadores) hilos += p.Natural(1);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(hilos, info.dwNumberOfProcessors);
  EXPECT_FALSE(procesadores[0].Texto(0).empty());
}

TEST(WmiWindowsTest, ArraysBecomeListsOfTheDeclaredType) {
  auto [chasis, err] = Consultar(collector::kConsultaChasis);
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_FALSE(chasis.empty());
  // Get gives a result that tests false when the cell holds another type, so it is checked before
  // it is dereferenced.
  const auto codigos = chasis[0].Get<std::vector<std::int64_t>>(0);
  ASSERT_TRUE(codigos);
  ASSERT_FALSE(codigos->empty());
  // SMBIOS enclosure types are small numbers; anything else is a misread element.
  for (const std::int64_t c : *codigos) EXPECT_TRUE(c >= 1 && c <= 36) << c;

  auto [configuraciones, err2] = Consultar(collector::kConsultaConfiguraciones);
  ASSERT_FALSE(err2) << err2.Mensaje();
  for (const FilaWmi& c : configuraciones) {
    // An adapter without an address has a null property, which arrives as monostate. Apart from
    // that only a list of texts will do, even for a single address.
    const ValorWmi& ips = c[collector::kIPAddress];
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ips) || std::holds_alternative<std::vector<std::string>>(ips));
  }
}

TEST(WmiWindowsTest, BootTimeIsAnInstantInThePast) {
  auto [os, err] = Consultar({kCimv2,
                              "Win32_OperatingSystem",
                              {{"LastBootUpTime", TipoWmi::Instante}, {"LastBootUpTime", TipoWmi::Texto}},
                              {}});
  ASSERT_FALSE(err) << err.Mensaje();
  ASSERT_EQ(os.size(), 1U);
  const auto arranque = os[0].Get<Instante>(0);
  ASSERT_TRUE(arranque) << os[0].Texto(1);
  FILETIME ahoraFt{};
  GetSystemTimeAsFileTime(&ahoraFt);
  // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
  // undefined.
  const std::uint64_t ticks = (std::uint64_t{ahoraFt.dwHighDateTime} << 32U) | ahoraFt.dwLowDateTime;
  // FILETIME counts units of 100 ns from 1601, so ticks are divided down to seconds and the
  // seconds between 1601 and 1970 taken off: 133000000000000000 ticks are 13300000000 s, which is
  // 1655526400 in Unix time.
  const auto ahora = static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
  const auto encendido = static_cast<std::int64_t>(GetTickCount64() / 1000);
  // Wine starts its "machine" with the wineserver, later than the host's tick count began:
  // the boot lies between the tick count's start and now.
  EXPECT_LE(arranque->unix, ahora + 60) << os[0].Texto(1) << " " << base::FormatearRFC3339(*arranque);
  // The margins absorb clock differences. With now at 10000 and 3000 s of tick count, a boot from
  // 6880 to 10060 is accepted.
  EXPECT_GE(arranque->unix, ahora - encendido - 120) << os[0].Texto(1) << " " << base::FormatearRFC3339(*arranque);
}

TEST(WmiWindowsTest, AMissingNamespaceIsRecognisedAndNamesTheCall) {
  // Wine has no Security Center.
  auto [filas, err] = Consultar(collector::kConsultaAntivirus);
  ASSERT_TRUE(err);
  EXPECT_TRUE(filas.empty());
  EXPECT_TRUE(base::Is(err, ErrWmiEspacioInexistente)) << err.Mensaje();
  // The two absences are separate errors, so a caller that tolerates a missing namespace does not
  // swallow a missing class by accident.
  EXPECT_FALSE(base::Is(err, ErrWmiClaseInexistente));
  EXPECT_EQ(err.Mensaje(),
            "IWbemLocator::ConnectServer(root\\SecurityCenter2): HRESULT 0x8004100e (el espacio de nombres no existe)");
}

TEST(WmiWindowsTest, NoRowsIsNotAnError) {
  // The last field is the filter. One that matches no row gives an empty list and no error, so
  // callers must not read emptiness as failure.
  auto [filas, err] =
      Consultar({kCimv2, "Win32_Process", {{"Name", TipoWmi::Texto}}, "Name = 'no-existe-corvialtex.exe'"});
  EXPECT_FALSE(err) << err.Mensaje();
  EXPECT_TRUE(filas.empty());
}

// The report's queries are texts that WMI takes: each answers, or its namespace is missing
// (Wine has no root\wmi, security centre or Defender namespace); none is refused.
TEST(WmiWindowsTest, TheReportsQueriesAreTakenAsTheyAreWritten) {
  using namespace collector;  // NOLINT(google-build-using-namespace): the report's query table
  // The list is kept by hand: a query added to the report is covered here only once it is added
  // too.
  for (const ConsultaWmi* c : {&kConsultaEquipo,          &kConsultaBios,
                               &kConsultaPlaca,           &kConsultaProducto,
                               &kConsultaChasis,          &kConsultaSistema,
                               &kConsultaRevisiones,      &kConsultaProcesador,
                               &kConsultaModulosMemoria,  &kConsultaDiscos,
                               &kConsultaContadores,      &kConsultaBateria,
                               &kConsultaCapacidadDiseno, &kConsultaCapacidadMaxima,
                               &kConsultaCiclos,          &kConsultaAdaptadores,
                               &kConsultaConfiguraciones, &kConsultaAntivirus,
                               &kConsultaDefender,        &kConsultaImpresoras,
                               &kConsultaPuertosImpresora}) {
    const base::Error err = Consultar(*c).error;
    // A missing namespace is the only failure let through. A class that does not exist, or a
    // refused syntax, fails the test and prints the WQL.
    EXPECT_TRUE(!err || base::Is(err, ErrWmiEspacioInexistente)) << c->Wql() << ": " << err.Mensaje();
  }
}

TEST(WmiWindowsTest, AssociatorsQuery) {
  auto [filas, err] = Consultar(
      kCimv2, "ASSOCIATORS OF {Win32_LogicalDisk.DeviceID=\"C:\"} WHERE AssocClass = Win32_LogicalDiskToPartition",
      {{"DeviceID", TipoWmi::Texto}});
  ASSERT_FALSE(err) << err.Mensaje();
  // The C: drive is expected to lie on exactly one partition, so one associated row comes back.
  EXPECT_EQ(filas.size(), 1U);
}

TEST(WmiWindowsTest, ABadQueryNamesTheCallAndItsHresult) {
  auto [filas, err] = Consultar(kCimv2, "SELEC Name FROM", {{"Name", TipoWmi::Texto}});
  ASSERT_TRUE(err);
  // Only the start of the code is pinned, which leaves open which WMI error the parser picks.
  EXPECT_TRUE(err.Mensaje().starts_with("IWbemServices::ExecQuery(root\\cimv2: SELEC Name FROM): HRESULT 0x8004"))
      << err.Mensaje();
}

TEST(WmiWindowsTest, AnyThreadAndApartmentMayQuery) {
  // Three threads may add to this at the same time, hence the atomic.
  std::atomic<int> correctas{0};
  auto consultar = [&](bool apartamentoPropio) {
    // This caller enters a single-threaded apartment before asking, so the facility has to cope
    // with a COM mode that it did not choose. The initialisation is undone below on the same
    // thread, as COM requires.
    if (apartamentoPropio) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto [filas, err] = Consultar({kCimv2, "Win32_OperatingSystem", {{"Caption", TipoWmi::Texto}}, {}});
    if (!err && filas.size() == 1 && !filas[0].Texto(0).empty()) ++correctas;
    if (apartamentoPropio) CoUninitialize();
  };
  std::thread a(consultar, false), b(consultar, false), c(consultar, true);
  a.join();
  b.join();
  c.join();
  consultar(false);
  // One success for each of the three threads and one for the main thread, which asks without
  // initialising COM here.
  EXPECT_EQ(correctas, 4);
}

// VARIANTs built by hand, converted as WMI would hand them over.
ValorWmi Convertir(VARTYPE vt, std::int64_t n, CIMTYPE cim, TipoWmi tipo) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  // Writing the widest member sets all 64 bits of the union, and the converter reads the part that
  // vt names: n = 200 under VT_UI1 is read as the byte 200. The variant is not cleared, so use
  // this only with types that own no memory.
  v.llVal = n;
  return ConvertirVariante(v, cim, tipo);
}

// WMI hands over 64-bit integers and date-times as BSTR, so their cases go through here.
// SysAllocString makes the length-prefixed string that VT_BSTR stands for; a bare wchar_t pointer
// would not do.
ValorWmi ConvertirTexto(const wchar_t* s, CIMTYPE cim, TipoWmi tipo) {
  VariantePropia v;
  v.v.vt = VT_BSTR;
  v.v.bstrVal = SysAllocString(s);
  return ConvertirVariante(v.v, cim, tipo);
}

TEST(ConvertirVarianteTest, IntegersByDeclaredType) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(ConvertirTexto(L"18446744073709551615", CIM_UINT64, TipoWmi::Natural), ValorWmi(kMax));
  // The largest uint64 does not fit a signed 64-bit number, so the result is nothing instead of a
  // wrapped -1.
  EXPECT_EQ(ConvertirTexto(L"18446744073709551615", CIM_UINT64, TipoWmi::Entero), ValorWmi());
  EXPECT_EQ(ConvertirTexto(L"18446744073709551615", CIM_UINT64, TipoWmi::Texto),
            ValorWmi(std::string("18446744073709551615")));
  EXPECT_EQ(ConvertirTexto(L"-9223372036854775808", CIM_SINT64, TipoWmi::Entero),
            ValorWmi(std::numeric_limits<std::int64_t>::min()));
  // The whole text has to be a number: "12x" does not count as 12, nor the empty text below as 0.
  EXPECT_EQ(ConvertirTexto(L"12x", CIM_UINT64, TipoWmi::Natural), ValorWmi());
  EXPECT_EQ(ConvertirTexto(L"", CIM_UINT64, TipoWmi::Natural), ValorWmi());
  // An unsigned 32-bit value in a signed variant.
  EXPECT_EQ(Convertir(VT_I4, -1, CIM_UINT32, TipoWmi::Natural), ValorWmi(std::uint64_t{4294967295}));
  // The CIM type decides the sign, not the variant's type. The 32 set bits of -1 are 4294967295
  // when the property is uint32, and that fits in the signed 64-bit result.
  EXPECT_EQ(Convertir(VT_I4, -1, CIM_UINT32, TipoWmi::Entero), ValorWmi(std::int64_t{4294967295}));
  EXPECT_EQ(Convertir(VT_I4, -1, CIM_UINT32, TipoWmi::Texto), ValorWmi(std::string("4294967295")));
  EXPECT_EQ(Convertir(VT_I4, -1, CIM_SINT32, TipoWmi::Entero), ValorWmi(std::int64_t{-1}));
  // Here the property really is signed, so -1 has no unsigned form and gives nothing.
  EXPECT_EQ(Convertir(VT_I4, -1, CIM_SINT32, TipoWmi::Natural), ValorWmi());
  EXPECT_EQ(Convertir(VT_I4, -7, CIM_SINT32, TipoWmi::Texto), ValorWmi(std::string("-7")));
  // A 16-bit property keeps its own bits.
  EXPECT_EQ(Convertir(VT_I4, 0x010A0002, CIM_UINT16, TipoWmi::Natural), ValorWmi(std::uint64_t{2}));
  EXPECT_EQ(Convertir(VT_UI1, 200, CIM_UINT8, TipoWmi::Natural), ValorWmi(std::uint64_t{200}));
  // A number read as a boolean is true when it is not zero, so 2 counts as true.
  EXPECT_EQ(Convertir(VT_I4, 2, CIM_UINT16, TipoWmi::Booleano), ValorWmi(true));
  EXPECT_EQ(Convertir(VT_BOOL, VARIANT_TRUE, CIM_BOOLEAN, TipoWmi::Booleano), ValorWmi(true));
  EXPECT_EQ(Convertir(VT_BOOL, VARIANT_FALSE, CIM_BOOLEAN, TipoWmi::Booleano), ValorWmi(false));
  EXPECT_EQ(Convertir(VT_BOOL, VARIANT_TRUE, CIM_BOOLEAN, TipoWmi::Texto), ValorWmi(std::string("TRUE")));
  // A real is not turned into an integer, not even 0.0, whose bits are all zero.
  EXPECT_EQ(Convertir(VT_R8, 0, CIM_REAL64, TipoWmi::Natural), ValorWmi());
}

TEST(ConvertirVarianteTest, NullIsNothingForEveryType) {
  // A type added to TipoWmi must be added to this list by hand to be covered.
  for (const TipoWmi tipo : {TipoWmi::Booleano, TipoWmi::Entero, TipoWmi::Natural, TipoWmi::Texto, TipoWmi::Instante,
                             TipoWmi::ListaEnteros, TipoWmi::ListaNaturales, TipoWmi::ListaTextos}) {
    // VT_NULL is a property without a value and VT_EMPTY a variant that was not filled; both must
    // come out as nothing.
    EXPECT_EQ(Convertir(VT_NULL, 0, CIM_STRING, tipo), ValorWmi()) << static_cast<int>(tipo);
    EXPECT_EQ(Convertir(VT_EMPTY, 0, CIM_STRING, tipo), ValorWmi()) << static_cast<int>(tipo);
  }
  // The row's getters give the zero value.
  const FilaWmi fila({ValorWmi{}});
  // These getters do not tell a missing value from a real 0 or empty text. Code that needs the
  // difference has to look at the cell itself or use Get.
  EXPECT_EQ(fila.Natural(0), 0U);
  EXPECT_EQ(fila.Texto(0), "");
}

TEST(ConvertirVarianteTest, CimDateTimes) {
  struct Caso {
    std::wstring texto;
    std::string instante;  // empty: nothing
  };
  // The offset is in minutes ahead of UTC and is subtracted: 12:34:56.5 at +060 is 11:34:56.5Z,
  // and 00:30 on 1 January at +120 is 22:30 on the last day of the year before. Trailing zeros of
  // the fraction are dropped in the output.
  for (const Caso& c : std::vector<Caso>{
           {L"20240314123456.500000+060", "2024-03-14T11:34:56.5Z"},
           {L"20240314003000.000000-300", "2024-03-14T05:30:00Z"},
           {L"20231231233000.000001+000", "2023-12-31T23:30:00.000001Z"},
           {L"20240101003000.000000+120", "2023-12-31T22:30:00Z"},
           {L"19891231235959.000000+000", "1989-12-31T23:59:59Z"},
           {L"20240314123456.500000", ""},      // no offset
           {L"2024031412345.500000+060", ""},   // short
           {L"20240314123456.500000:000", ""},  // an interval
           {L"2024**14123456.500000+060", ""},  // unknown fields
           {L"20241314123456.000000+000", ""},  // month 13
           {L"20240230123456.000000+000", ""},  // February 30
           {L"20240314253456.000000+000", ""},  // hour 25
           {L"20240314123456,500000+060", ""},
           {L"", ""},
       }) {
    const ValorWmi v = ConvertirTexto(c.texto.c_str(), CIM_DATETIME, TipoWmi::Instante);
    // A refused text leaves something other than an Instante, so get_if gives null and the
    // comparison is with the empty text. Impossible dates must be refused, not carried over:
    // February 30 must not turn into March 1.
    const auto* i = std::get_if<Instante>(&v);
    EXPECT_EQ(i ? base::FormatearRFC3339(*i) : "", c.instante) << Estrecho(c.texto);
  }
}

// Builds a one-dimensional array with indices from 0. The elements are handed over as 32-bit
// integers, so vt has to be a type of that size. The caller owns the array and here passes it on
// to a variant.
SAFEARRAY* Arreglo(VARTYPE vt, const std::vector<std::int32_t>& valores) {
  SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(valores.size()));
  for (LONG i = 0; i < static_cast<LONG>(valores.size()); ++i) {
    // SafeArrayPutElement wants a pointer to data that is not const, and copies the element from
    // it, so a local copy is enough.
    std::int32_t x = valores[static_cast<std::size_t>(i)];
    SafeArrayPutElement(a, &i, &x);
  }
  return a;
}

TEST(ConvertirVarianteTest, ArraysAndScalarsWhereListsAreDeclared) {
  VariantePropia enteros;
  enteros.v.vt = VT_ARRAY | VT_I4;
  enteros.v.parray = Arreglo(VT_I4, {3, 9, -1});
  // One array is read under three CIM types. The element -1 is cut to 16 bits for uint16, giving
  // 65535, stays -1 for sint32, and becomes 4294967295 for uint32.
  EXPECT_EQ(ConvertirVariante(enteros.v, CIM_UINT16 | CIM_FLAG_ARRAY, TipoWmi::ListaEnteros),
            ValorWmi(std::vector<std::int64_t>{3, 9, 0xFFFF}));
  EXPECT_EQ(ConvertirVariante(enteros.v, CIM_SINT32 | CIM_FLAG_ARRAY, TipoWmi::ListaEnteros),
            ValorWmi(std::vector<std::int64_t>{3, 9, -1}));
  EXPECT_EQ(ConvertirVariante(enteros.v, CIM_UINT32 | CIM_FLAG_ARRAY, TipoWmi::ListaNaturales),
            ValorWmi(std::vector<std::uint64_t>{3, 9, 4294967295}));
  // A list where one value was declared is nothing.
  EXPECT_EQ(ConvertirVariante(enteros.v, CIM_UINT16 | CIM_FLAG_ARRAY, TipoWmi::Entero), ValorWmi());

  VariantePropia textos;
  textos.v.vt = VT_ARRAY | VT_BSTR;
  textos.v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  for (LONG i = 0; i < 2; ++i) {
    // For strings SafeArrayPutElement takes the BSTR itself, not its address, and stores a copy,
    // so the original still has to be freed by its owner on each turn.
    const BstrPropio b(SysAllocString(i == 0 ? L"192.168.1.20" : L"fe80::1%4"));
    SafeArrayPutElement(textos.v.parray, &i, b.get());
  }
  EXPECT_EQ(ConvertirVariante(textos.v, CIM_STRING | CIM_FLAG_ARRAY, TipoWmi::ListaTextos),
            ValorWmi(std::vector<std::string>{"192.168.1.20", "fe80::1%4"}));

  VariantePropia vacio;
  vacio.v.vt = VT_ARRAY | VT_BSTR;
  // An array without elements converts to an empty list, which is a value, unlike the nothing that
  // a null gives.
  vacio.v.parray = SafeArrayCreateVector(VT_BSTR, 0, 0);
  EXPECT_EQ(ConvertirVariante(vacio.v, CIM_STRING | CIM_FLAG_ARRAY, TipoWmi::ListaTextos),
            ValorWmi(std::vector<std::string>{}));

  // A single value where a list was declared becomes a list of one.
  EXPECT_EQ(ConvertirTexto(L"solo", CIM_STRING, TipoWmi::ListaTextos), ValorWmi(std::vector<std::string>{"solo"}));
}

// An enumerator that never has a row ready, or fails, as a hung or broken provider would.
class EnumeradorFalso final : public IEnumWbemClassObject {
 public:
  // The same answer is given to each Next, so one object plays one kind of provider for its whole
  // life.
  explicit EnumeradorFalso(HRESULT respuesta) : respuesta_(respuesta) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** p) override {
    *p = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant because these objects live on the test's stack: Release must not
  // delete them.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Next(long espera, ULONG, IWbemClassObject** objetos, ULONG* devueltos) override {
    // Notes the time-out it was given and returns at once without waiting, so the tests can check
    // long waits without spending the time.
    esperas.push_back(espera);
    *objetos = nullptr;
    *devueltos = 0;
    return respuesta_;
  }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Skip(long, ULONG) override { return E_NOTIMPL; }

  // One entry per Next call, in milliseconds, so its size also tells how many times LeerFilas
  // asked.
  std::vector<long> esperas;

 private:
  HRESULT respuesta_;
};

TEST(LeerFilasTest, EveryWaitIsBoundedAndATimeoutIsRecognised) {
  const std::vector<ColumnaWmi> columnas = {{"Name", TipoWmi::Texto}};
  EnumeradorFalso colgado(static_cast<HRESULT>(WBEM_S_TIMEDOUT));
  auto [filas, err] = LeerFilas(colgado, columnas, std::chrono::milliseconds(250), "root\\cimv2: SELECT Name FROM X");
  EXPECT_TRUE(filas.empty());
  EXPECT_TRUE(base::Is(err, ErrWmiTiempoAgotado)) << err.Mensaje();
  EXPECT_EQ(err.Mensaje(),
            "IEnumWbemClassObject::Next(root\\cimv2: SELECT Name FROM X): wmi: el proveedor no respondió a tiempo "
            "(250 ms)");
  // A single entry shows that the wait was passed on unchanged and that a time-out is not tried
  // again.
  EXPECT_EQ(colgado.esperas, std::vector<long>{250});

  // Even an absurd wait never becomes WBEM_INFINITE.
  EnumeradorFalso otro(static_cast<HRESULT>(WBEM_S_TIMEDOUT));
  (void)LeerFilas(otro, columnas, std::chrono::hours(24 * 365), "q");
  ASSERT_EQ(otro.esperas.size(), 1U);
  // A year is 31536000000 ms, more than a 32-bit long can hold, so the wait has to be shortened.
  // It must still come out positive, since WBEM_INFINITE is -1.
  EXPECT_GT(otro.esperas[0], 0);
}

TEST(LeerFilasTest, ErrorsArrivingWithTheRowsAreRecognised) {
  const std::vector<ColumnaWmi> columnas = {{"Name", TipoWmi::Texto}};
  // ExecQuery can succeed before WMI has looked at the class, with the error arriving in the first
  // Next, so reading the rows has to recognise the same errors as starting the query.
  EnumeradorFalso sinClase(static_cast<HRESULT>(WBEM_E_INVALID_CLASS));
  auto [filas, err] = LeerFilas(sinClase, columnas, std::chrono::seconds(1), "q");
  EXPECT_TRUE(base::Is(err, ErrWmiClaseInexistente)) << err.Mensaje();
  EXPECT_TRUE(err.Mensaje().starts_with("IEnumWbemClassObject::Next(q): HRESULT 0x80041010")) << err.Mensaje();

  EnumeradorFalso sinEspacio(static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE));
  EXPECT_TRUE(base::Is(LeerFilas(sinEspacio, columnas, std::chrono::seconds(1), "q").error, ErrWmiEspacioInexistente));

  // WBEM_S_FALSE is how an enumerator says that it has no more rows: a normal end, here with no
  // rows before it.
  EnumeradorFalso fin(static_cast<HRESULT>(WBEM_S_FALSE));
  auto [vacias, errFin] = LeerFilas(fin, columnas, std::chrono::seconds(1), "q");
  EXPECT_FALSE(errFin);
  EXPECT_TRUE(vacias.empty());
}

// Stand-ins for a WMI that stalls: the locator's maker, the locator, a namespace and an
// enumerator, of which the first to reach the chosen call blocks there until the test lets
// it go, ignoring any time-out it was given, as a hung service or provider does. Later calls
// pass. The stand-ins count themselves, so the test can tell when the query's thread has
// come back and released them.
enum class Paso { Localizador, Conectar, Ejecutar, Fila };

struct Atasco {
  explicit Atasco(Paso p) : paso(p) {}

  void Parar(Paso donde) {
    // The flag is touched only at the chosen step, so passing through earlier ones does not use up
    // the single stall. The exchange lets exactly one thread see false, even if several arrive
    // together.
    if (donde == paso && !parado.exchange(true)) soltado.wait();
  }
  void Nacer() {
    const std::lock_guard lock(mu);
    ++vivos;
  }
  void Morir() {
    const std::lock_guard lock(mu);
    --vivos;
    cambio.notify_all();
  }
  // Every stand-in has been released (a guard against hanging, not a measure).
  bool Liberado() {
    std::unique_lock lock(mu);
    return cambio.wait_for(lock, std::chrono::seconds(60), [&] { return vivos == 0; });
  }

  const Paso paso;
  std::atomic<bool> parado{false};
  // Fulfilled once by the test; a second set_value would throw. From then on Parar no longer
  // blocks.
  std::promise<void> soltar;
  // Built from soltar, so it must be declared after it: members are initialised in order of
  // declaration.
  const std::shared_future<void> soltado = soltar.get_future().share();
  // Counts the calls to ConnectServer, including one that stalls.
  std::atomic<int> conexiones{0};
  std::mutex mu;
  std::condition_variable cambio;
  // Guarded by mu, like the wait in Liberado that depends on it.
  int vivos = 0;
};

template <class Interfaz>
class ComFalso : public Interfaz {
 public:
  explicit ComFalso(std::shared_ptr<Atasco> atasco) : atasco_(std::move(atasco)) { atasco_->Nacer(); }
  // A copy would skip Nacer but still run Morir, and the count of living objects would go wrong.
  ComFalso(const ComFalso&) = delete;
  ComFalso& operator=(const ComFalso&) = delete;
  // It has to be virtual because Release deletes through this base, while the real object is a
  // derived one. The Atasco is still held while the body runs.
  virtual ~ComFalso() { atasco_->Morir(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** p) override {
    *p = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++referencias_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result is kept in a local because after the delete the member no longer exists.
    const ULONG quedan = --referencias_;
    if (quedan == 0) delete this;
    return quedan;
  }

 protected:
  std::shared_ptr<Atasco> atasco_;

 private:
  // Starts at 1: whoever receives the new object holds that reference and has to release it.
  std::atomic<ULONG> referencias_{1};
};

class FilasFalsas final : public ComFalso<IEnumWbemClassObject> {
 public:
  using ComFalso::ComFalso;
  HRESULT STDMETHODCALLTYPE Next(long, ULONG, IWbemClassObject** objetos, ULONG* devueltos) override {
    // The time-out parameter is ignored, so only the facility's own bound can end the caller's
    // wait.
    atasco_->Parar(Paso::Fila);
    *objetos = nullptr;
    *devueltos = 0;
    // A query that gets this far ends well with no rows, which is why the tests can expect an
    // empty error from it.
    return WBEM_S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Skip(long, ULONG) override { return E_NOTIMPL; }
};

class EspacioFalso final : public ComFalso<IWbemServices> {
 public:
  using ComFalso::ComFalso;
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                      IEnumWbemClassObject** filas) override {
    // The stall comes before the enumerator is made, so a query stuck here has only the locator
    // and the namespace to release.
    atasco_->Parar(Paso::Ejecutar);
    *filas = new FilasFalsas(atasco_);
    return S_OK;
  }
  // Nothing else is asked of a namespace.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                       IWbemClassObject**, IWbemCallResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                            IWbemObjectSink*) override {
    return E_NOTIMPL;
  }
};

class LocalizadorFalso final : public ComFalso<IWbemLocator> {
 public:
  using ComFalso::ComFalso;
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                                          IWbemContext*, IWbemServices** espacio) override {
    // Counted before the stall, so that a connection which hangs is included.
    ++atasco_->conexiones;
    atasco_->Parar(Paso::Conectar);
    *espacio = new EspacioFalso(atasco_);
    return S_OK;
  }
};

WmiWindows::Localizador LocalizadorQueSeAtasca(const std::shared_ptr<Atasco>& atasco) {
  // The Atasco is captured by value, so it lasts as long as a copy of this function does, even
  // when the test has let go of its own pointer.
  return [atasco]() -> base::Resultado<IWbemLocator*> {
    atasco->Parar(Paso::Localizador);
    // The new locator goes out with its first reference, and the empty error beside it means
    // success.
    return {new LocalizadorFalso(atasco), {}};
  };
}

// The two bounds differ so that the figure in the message tells which one ran out: 200 ms for a
// call, 300 ms for a row.
constexpr EsperasWmi kEsperasCortas{.porLlamada = std::chrono::milliseconds(200),
                                    .porFila = std::chrono::milliseconds(300)};
const ConsultaWmi kProcesos{kCimv2, "Win32_Process", {{"Name", TipoWmi::Texto}}, {}};
// Same namespace as kProcesos but another class, so it shows whether a stall holds up the whole
// namespace or one query.
const ConsultaWmi kServicios{kCimv2, "Win32_Service", {{"Name", TipoWmi::Texto}}, {}};

TEST(WmiWindowsTest, AStalledCallEndsInATimeOutThatNamesItAndIsNotMadeAgainWhileItHangs) {
  const std::string tiempo = "wmi: el proveedor no respondió a tiempo";
  const std::string sigue = tiempo + " (una consulta anterior sigue esperando)";
  const std::string conectar = "IWbemLocator::ConnectServer(root\\cimv2): ";
  const std::string consulta = kCimv2 + ": " + kProcesos.Wql();
  struct Caso {
    Paso paso;
    std::chrono::milliseconds plazo;
    std::string error;
    std::string deNuevo;  // the same query while the first one still hangs
    std::string otra;     // another query meanwhile: empty when it goes through
  };
  // Where the stall sits decides what is refused meanwhile. Up to ConnectServer the whole
  // namespace waits, so both queries fail under that call's name, even when it was the locator's
  // creation that hung. In ExecQuery or Next only the same query is refused, under ExecQuery's
  // name, and kServicios goes through.
  for (const Caso& c : std::vector<Caso>{
           {Paso::Localizador, kSinPlazoWmi, "CoCreateInstance(WbemLocator): " + tiempo + " (200 ms)", conectar + sigue,
            conectar + sigue},
           // The caller's plazo, when shorter than the call's own bound.
           {Paso::Localizador, std::chrono::milliseconds(50), "CoCreateInstance(WbemLocator): " + tiempo + " (50 ms)",
            conectar + sigue, conectar + sigue},
           {Paso::Conectar, kSinPlazoWmi, conectar + tiempo + " (200 ms)", conectar + sigue, conectar + sigue},
           {Paso::Ejecutar, kSinPlazoWmi, "IWbemServices::ExecQuery(" + consulta + "): " + tiempo + " (200 ms)",
            "IWbemServices::ExecQuery(" + consulta + "): " + sigue, ""},
           {Paso::Fila, kSinPlazoWmi, "IEnumWbemClassObject::Next(" + consulta + "): " + tiempo + " (300 ms)",
            "IWbemServices::ExecQuery(" + consulta + "): " + sigue, ""},
       }) {
    SCOPED_TRACE(c.error);
    auto atasco = std::make_shared<Atasco>(c.paso);
    {
      WmiWindows wmi(kEsperasCortas, LocalizadorQueSeAtasca(atasco));
      {
        // A copy that dies at the end of this block while the call still hangs, so the stalled
        // thread must not depend on the caller's query.
        const ConsultaWmi consulta = kProcesos;
        auto [filas, err] = wmi.Consultar(consulta, c.plazo);
        EXPECT_TRUE(filas.empty());
        EXPECT_TRUE(base::Is(err, ErrWmiTiempoAgotado)) << err.Mensaje();
        EXPECT_EQ(err.Mensaje(), c.error);
      }
      const base::Error deNuevo = wmi.Consultar(kProcesos).error;
      EXPECT_TRUE(base::Is(deNuevo, ErrWmiTiempoAgotado));
      EXPECT_EQ(deNuevo.Mensaje(), c.deNuevo);
      EXPECT_EQ(wmi.Consultar(kServicios).error.Mensaje(), c.otra);
    }
    // The facility and the caller's texts are gone; the stalled thread comes back later and
    // releases what it holds without touching them.
    atasco->soltar.set_value();
    EXPECT_TRUE(atasco->Liberado());
  }
}

TEST(WmiWindowsTest, AStalledCallIsMadeAgainOnceItHasComeBack) {
  auto atasco = std::make_shared<Atasco>(Paso::Conectar);
  WmiWindows wmi(kEsperasCortas, LocalizadorQueSeAtasca(atasco));
  // The first connection hangs and times out, which makes the count of connections 1.
  ASSERT_TRUE(base::Is(wmi.Consultar(kProcesos).error, ErrWmiTiempoAgotado));
  atasco->soltar.set_value();
  ASSERT_TRUE(atasco->Liberado());
  // The thread leaves the count of stalled calls just after releasing the stand-ins.
  base::Error err;
  // Up to 6000 tries 10 ms apart, about 60 s of pauses. Tries refused in the meantime do not reach
  // ConnectServer and leave the count alone.
  for (int i = 0; i < 6000; ++i) {
    err = wmi.Consultar(kProcesos).error;
    if (!err) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(err) << err.Mensaje();
  // One connection that stalled and one that succeeded: the one that came back late was not
  // reused, and the refused tries did not connect.
  EXPECT_EQ(atasco->conexiones, 2);
}

}  // namespace
}  // namespace plataforma::windows
