// The run of a link against the development server on the Linux side (started by CTest), over
// WinHTTP, with its queue in the prefix's data directory.
#include "contratos/escucha_contrato.h"

#include "plataforma/windows/archivos_windows.h"
#include "plataforma/windows/http_winhttp.h"

namespace contratos {
namespace {

// "ServidorDev" in the name: CTest runs these with the development server, one test at a time.
INSTANTIATE_TEST_SUITE_P(ServidorDev, ContratoEscucha,
                         testing::Values(ImplementacionEscucha{
                             [] { return std::make_shared<plataforma::windows::ClienteHttpWinHttp>(); },
                             [] { return pruebas::BaseServidorDev(); },
                             [] { return std::make_unique<plataforma::windows::EntornoWindows>(); },
                             [] { return std::make_unique<plataforma::windows::ArchivosWindows>(); }}));

}  // namespace
}  // namespace contratos
