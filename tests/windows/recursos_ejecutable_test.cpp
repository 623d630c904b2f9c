// What the built corvialtex-agent.exe says it is, read back as Windows reads it: the version
// resource through the version API (what Explorer's Details show), the manifest through an
// activation context made from it (what the loader applies when it starts the program), and the
// message table of its events as the event viewer formats them.
#include <gtest/gtest.h>

#include <winver.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/log_agente.h"
#include "base/ajustes_compilacion.h"
#include "plataforma/windows/win32.h"

namespace {

using plataforma::windows::Ancho;
using plataforma::windows::Estrecho;

// The version resource's language and code page: Spanish (Spain), UTF-16.
constexpr WORD kRecursosIdioma = 0x0C0A;
constexpr WORD kRecursosPagina = 1200;

// MAJOR.MINOR.PATCH of the build settings as numbers.
std::vector<WORD> RecursosVersionNumerica() {
  std::vector<WORD> partes;
  std::string_view resto = base::ajustes::kVersionAgente;
  while (!resto.empty()) {
    const size_t punto = resto.find('.');
    partes.push_back(static_cast<WORD>(std::stoi(std::string(resto.substr(0, punto)))));
    resto = punto == std::string_view::npos ? std::string_view() : resto.substr(punto + 1);
  }
  return partes;
}

class RecursosProductoTest : public testing::Test {
 protected:
  void SetUp() override {
    DWORD nada = 0;
    const DWORD tamano = GetFileVersionInfoSizeW(ruta_.c_str(), &nada);
    ASSERT_NE(tamano, 0u) << "GetFileVersionInfoSizeW: " << GetLastError();
    version_.resize(tamano);
    ASSERT_TRUE(GetFileVersionInfoW(ruta_.c_str(), 0, tamano, version_.data())) << GetLastError();
  }

  // A value of the version resource, or nullptr with its size 0 when it has none.
  const void* Valor(const std::wstring& camino, UINT& tamano) {
    void* valor = nullptr;
    tamano = 0;
    if (!VerQueryValueW(version_.data(), camino.c_str(), &valor, &tamano)) return nullptr;
    return valor;
  }

  const std::wstring ruta_ = Ancho(CORVIALTEX_EXE);
  std::vector<char> version_;
};

TEST_F(RecursosProductoTest, VersionNumbersAreTheBuildSettingsVersion) {
  const std::vector<WORD> v = RecursosVersionNumerica();
  ASSERT_EQ(v.size(), 3u) << base::ajustes::kVersionAgente;
  UINT tamano = 0;
  const auto* fijo = static_cast<const VS_FIXEDFILEINFO*>(Valor(L"\\", tamano));
  ASSERT_NE(fijo, nullptr);
  ASSERT_EQ(tamano, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fijo->dwSignature, 0xFEEF04BDu);
  for (const auto& [ms, ls] : {std::pair{fijo->dwFileVersionMS, fijo->dwFileVersionLS},
                               std::pair{fijo->dwProductVersionMS, fijo->dwProductVersionLS}}) {
    EXPECT_EQ(HIWORD(ms), v[0]);
    EXPECT_EQ(LOWORD(ms), v[1]);
    EXPECT_EQ(HIWORD(ls), v[2]);
    EXPECT_EQ(LOWORD(ls), 0);
  }
  // A release: not marked debug, pre-release, patched or private.
  EXPECT_EQ(fijo->dwFileFlags & fijo->dwFileFlagsMask, 0u);
  EXPECT_EQ(fijo->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fijo->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(RecursosProductoTest, TextsAreOneSpanishUnicodeBlock) {
  UINT tamano = 0;
  const auto* traducciones = static_cast<const WORD*>(Valor(L"\\VarFileInfo\\Translation", tamano));
  ASSERT_NE(traducciones, nullptr);
  ASSERT_EQ(tamano, 2 * sizeof(WORD)) << "one language and code page";
  EXPECT_EQ(traducciones[0], kRecursosIdioma);
  EXPECT_EQ(traducciones[1], kRecursosPagina);

  const std::string version(base::ajustes::kVersionAgente);
  const struct {
    const wchar_t* clave;
    std::string valor;
  } casos[] = {
      {L"CompanyName", "Corvialtex"},
      {L"ProductName", "Corvialtex - Agente de monitoreo"},
      {L"FileDescription", "Corvialtex - Agente de monitoreo"},
      {L"ProductVersion", version},
      {L"FileVersion", version},
      {L"OriginalFilename", "corvialtex-agent.exe"},
      {L"InternalName", "corvialtex-agent"},
      {L"LegalCopyright", "© " CORVIALTEX_ANIO_DERECHOS " Corvialtex"},
  };
  for (const auto& c : casos) {
    const auto* texto =
        static_cast<const wchar_t*>(Valor(std::wstring(L"\\StringFileInfo\\0C0A04B0\\") + c.clave, tamano));
    ASSERT_NE(texto, nullptr) << Estrecho(c.clave);
    // The size counts the closing zero.
    EXPECT_EQ(Estrecho(std::wstring_view(texto, tamano > 0 ? tamano - 1 : 0)), c.valor) << Estrecho(c.clave);
  }
}

BOOL CALLBACK RecursosAnotarNombre(HMODULE, LPCWSTR, LPWSTR nombre, LONG_PTR lista) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(lista)->push_back(
      IS_INTRESOURCE(nombre) ? reinterpret_cast<ULONG_PTR>(nombre) : ~ULONG_PTR{0});
  return TRUE;
}

BOOL CALLBACK RecursosAnotarIdioma(HMODULE, LPCWSTR, LPCWSTR, WORD idioma, LONG_PTR lista) {
  reinterpret_cast<std::vector<WORD>*>(lista)->push_back(idioma);
  return TRUE;
}

// A second manifest (one the toolchain adds by default) would leave which one applies to the
// resources' order.
TEST_F(RecursosProductoTest, OneManifestUnderTheIdentifierTheLoaderReads) {
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> propio(
      LoadLibraryExW(ruta_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE), FreeLibrary);
  ASSERT_NE(propio, nullptr) << GetLastError();
  const HMODULE modulo = propio.get();
  std::vector<ULONG_PTR> nombres;
  EXPECT_TRUE(EnumResourceNamesW(modulo, RT_MANIFEST, RecursosAnotarNombre, reinterpret_cast<LONG_PTR>(&nombres)));
  EXPECT_EQ(nombres, std::vector<ULONG_PTR>{1});
  std::vector<WORD> idiomas;
  EXPECT_TRUE(EnumResourceLanguagesW(modulo, RT_MANIFEST, MAKEINTRESOURCEW(1), RecursosAnotarIdioma,
                                     reinterpret_cast<LONG_PTR>(&idiomas)));
  EXPECT_EQ(idiomas.size(), 1u);

  const HRSRC recurso = FindResourceW(modulo, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(recurso, nullptr);
  const HGLOBAL cargado = LoadResource(modulo, recurso);
  ASSERT_NE(cargado, nullptr);
  const std::string manifiesto(static_cast<const char*>(LockResource(cargado)), SizeofResource(modulo, recurso));
  EXPECT_TRUE(manifiesto.starts_with("<?xml")) << manifiesto;
  // The program calls the wide-character APIs: the ANSI code page is left as the user has it.
  EXPECT_EQ(manifiesto.find("activeCodePage"), std::string::npos);
}

// The viewer shows an event with its message from the source's message file, in Spanish as the
// version resource: every kind of event the service writes has one, which shows its text whole.
TEST_F(RecursosProductoTest, EveryEventTheServiceWritesHasItsMessage) {
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> propio(
      LoadLibraryExW(ruta_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE), FreeLibrary);
  ASSERT_NE(propio, nullptr) << GetLastError();
  const std::wstring texto = L"Vínculo revocado desde Corvialtex: Taller Núñez 100% deja de recibir los datos.";
  for (const std::uint32_t id : {app::kEventoIniciado, app::kEventoDetenido, app::kEventoRevocado, app::kEventoFallo}) {
    SCOPED_TRACE(id);
    const DWORD_PTR argumentos[] = {reinterpret_cast<DWORD_PTR>(texto.c_str())};
    plataforma::windows::LocalPropio<wchar_t*> mensaje;
    const DWORD largo = FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, propio.get(), id,
        kRecursosIdioma, reinterpret_cast<wchar_t*>(mensaje.put()), 0,    // NOLINT: the API's way to allocate
        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(argumentos)));  // NOLINT: the API's argument array
    ASSERT_NE(largo, 0u) << "FormatMessageW: " << GetLastError();
    std::wstring_view formateado(mensaje.get(), largo);
    while (formateado.ends_with(L'\n') || formateado.ends_with(L'\r')) formateado.remove_suffix(1);
    EXPECT_EQ(Estrecho(formateado), Estrecho(texto));
  }
}

// An activation context is released, not closed.
using RecursosContextoPropio = plataforma::windows::Propio<HANDLE, nullptr, ReleaseActCtx>;

TEST_F(RecursosProductoTest, TheLoaderRunsItAsInvokerOnEverySupportedWindowsWithLongPaths) {
  ACTCTXW pedido{};
  pedido.cbSize = sizeof(pedido);
  pedido.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  pedido.lpSource = ruta_.c_str();
  pedido.lpResourceName = MAKEINTRESOURCEW(1);
  const auto contexto = plataforma::windows::DeInvalido<RecursosContextoPropio>(CreateActCtxW(&pedido));
  ASSERT_TRUE(contexto) << "CreateActCtxW: " << GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION nivel{};
  ASSERT_TRUE(
      QueryActCtxW(0, contexto.get(), nullptr, RunlevelInformationInActivationContext, &nivel, sizeof(nivel), nullptr))
      << GetLastError();
  EXPECT_EQ(nivel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(nivel.UiAccess, 0u);

  // Windows 7, 8, 8.1 and 10/11. The element's layout grew in later SDKs, so each identifier is
  // looked for in the answer's bytes.
  std::vector<char> compatibilidad(4096);
  SIZE_T escrito = 0;
  ASSERT_TRUE(QueryActCtxW(0, contexto.get(), nullptr, CompatibilityInformationInActivationContext,
                           compatibilidad.data(), compatibilidad.size(), &escrito))
      << GetLastError();
  compatibilidad.resize(escrito);
  DWORD cuantos = 0;
  std::memcpy(&cuantos, compatibilidad.data(), sizeof(cuantos));
  EXPECT_EQ(cuantos, 4u);
  const struct {
    const char* sistema;
    GUID id;
  } sistemas[] = {
      {"Windows 7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
      {"Windows 8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
      {"Windows 8.1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
      {"Windows 10", {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
  };
  const std::string_view bytes(compatibilidad.data(), compatibilidad.size());
  for (const auto& s : sistemas) {
    const std::string_view id(reinterpret_cast<const char*>(&s.id), sizeof(GUID));
    EXPECT_TRUE(bytes.find(id) != std::string_view::npos) << s.sistema;
  }

  wchar_t valor[16] = {};
  SIZE_T largo = 0;
  ASSERT_TRUE(QueryActCtxSettingsW(0, contexto.get(), L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                   L"longPathAware", valor, std::size(valor), &largo))
      << GetLastError();
  EXPECT_EQ(Estrecho(valor), "true");

  // Nothing but the program itself: no side-by-side dependency (common controls) to resolve.
  // The answer's paths follow the structure in the same buffer.
  std::vector<ULONG_PTR> detalle(1024);
  ASSERT_TRUE(QueryActCtxW(0, contexto.get(), nullptr, ActivationContextDetailedInformation, detalle.data(),
                           detalle.size() * sizeof(ULONG_PTR), nullptr))
      << GetLastError();
  EXPECT_EQ(reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detalle.data())->ulAssemblyCount, 1u);
}

}  // namespace
