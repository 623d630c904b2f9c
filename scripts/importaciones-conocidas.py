#!/usr/bin/env python3
"""Fails when a Windows program imports at load time a DLL that is not a KnownDLL.

Windows takes a load-time import that is not a KnownDLL from the program's own folder first,
before the program's first instruction runs: a DLL of that name planted where the program
was started from (a Downloads folder) would run inside it. Every other DLL must be
delay-loaded (cmake/CargaDiferida.cmake), so that it is loaded after main has restricted the
search to System32. Reads the PE import directory itself. Usage: importaciones-conocidas.py EXE...
"""
import struct
import sys

# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, the list the loader maps
# from \KnownDlls ("Dynamic-link library search order", learn.microsoft.com/windows/win32/dlls/
# dynamic-link-library-search-order, names the key), as Windows 10 and 11 ship it; ntdll.dll
# is always loaded before any of them. WOW64's own entries are left out: they are no imports.
CONOCIDAS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}
# API sets are resolved by the loader through the API set schema, never looked for on disk.
PREFIJOS_API_SET = ("api-ms-win-", "ext-ms-win-")


def importaciones(ruta):
    """The DLL names of the import directory, in order."""
    with open(ruta, "rb") as f:
        datos = f.read()
    if datos[:2] != b"MZ":
        raise ValueError("not a PE program")
    pe = struct.unpack_from("<I", datos, 0x3C)[0]
    if datos[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE program")
    secciones_n, opcional_tam = struct.unpack_from("<H12xH", datos, pe + 6)
    opcional = pe + 24
    magia = struct.unpack_from("<H", datos, opcional)[0]
    directorios = opcional + {0x10B: 96, 0x20B: 112}[magia]
    rva_importaciones = struct.unpack_from("<I", datos, directorios + 8)[0]
    secciones = []
    for i in range(secciones_n):
        cabecera = opcional + opcional_tam + 40 * i
        tam_virtual, rva, tam_crudo, crudo = struct.unpack_from("<IIII", datos, cabecera + 8)
        secciones.append((rva, max(tam_virtual, tam_crudo), crudo))

    def desplazamiento(rva_buscada):
        for rva, tam, crudo in secciones:
            if rva <= rva_buscada < rva + tam:
                return crudo + rva_buscada - rva
        raise ValueError(f"RVA 0x{rva_buscada:x} outside every section")

    nombres = []
    if rva_importaciones == 0:
        return nombres
    descriptor = desplazamiento(rva_importaciones)
    while True:
        campos = struct.unpack_from("<IIIII", datos, descriptor)
        if not any(campos):
            return nombres
        inicio = desplazamiento(campos[3])
        nombres.append(datos[inicio:datos.index(b"\0", inicio)].decode("ascii"))
        descriptor += 20


def main():
    fallos = 0
    for ruta in sys.argv[1:]:
        dlls = importaciones(ruta)
        malas = [d for d in dlls if d.lower() not in CONOCIDAS and not d.lower().startswith(PREFIJOS_API_SET)]
        print(f"{ruta}: load-time imports: {', '.join(dlls)}")
        for dll in malas:
            print(f"{ruta}: imports {dll} at load time, and it is no KnownDLL: Windows would look for it "
                  "in the program's folder first (delay-load it: cmake/CargaDiferida.cmake)")
        fallos += len(malas)
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
