# Delay-loaded DLLs of the Windows build.
#
# Windows looks for a load-time import that is not a KnownDLL in the executable's own folder
# first, before main runs: a winhttp.dll planted in a Downloads folder would run inside the
# agent, elevated once the wizard relaunches itself as administrator. Such DLLs are therefore
# imported through delay-load stubs: the first call loads them with LoadLibrary, after main has
# restricted the search to System32 (plataforma::windows::RestringirCargaDeDLL). The same keeps
# DLLs a command never calls out of its process.
#
# corvialtex_carga_diferida(TARGET DLL...)
# Links TARGET (and, through it, every program that links it) against a delay-load import
# library for each DLL instead of the ordinary one. The library is made by dlltool from a .def
# that lists every function of mingw-w64's own import library for that DLL, so any function
# of it links; the exports are sorted so that the build is the same bytes in any folder.
# dlltool's x86-64 stub keeps the integer argument registers across the first call's load, but
# not xmm0-xmm3: a DLL with functions that take floating-point arguments must not be listed.
# A DLL that cannot be loaded from System32 ends the program with a message
# (src/plataforma/windows/carga_diferida_windows.cpp).
function(corvialtex_carga_diferida destino)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/carga_diferida)
  file(MAKE_DIRECTORY ${dir})
  set(bibliotecas)
  foreach(dll IN LISTS ARGN)
    find_library(corvialtex_importacion_${dll} NAMES ${dll} NO_CACHE REQUIRED)
    set(importacion ${corvialtex_importacion_${dll}})
    execute_process(COMMAND ${CMAKE_NM} --defined-only --extern-only ${importacion}
      OUTPUT_VARIABLE simbolos COMMAND_ERROR_IS_FATAL ANY)
    # The functions: the import library's thunks ("T name"); data exports cannot be delayed.
    string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" funciones "${simbolos}")
    list(TRANSFORM funciones REPLACE "^[0-9a-f]+ T " "")
    list(REMOVE_DUPLICATES funciones)
    list(SORT funciones)
    list(JOIN funciones "\n" exportaciones)
    # Written only when it changes, so that a new configure does not rebuild the library.
    file(WRITE ${dir}/${dll}.def.nuevo "LIBRARY ${dll}.dll\nEXPORTS\n${exportaciones}\n")
    file(COPY_FILE ${dir}/${dll}.def.nuevo ${dir}/${dll}.def ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${importacion})
    # Relative names: dlltool names its symbols and members after them.
    add_custom_command(OUTPUT ${dir}/lib${dll}_diferida.a
      COMMAND ${CMAKE_DLLTOOL} --input-def ${dll}.def --dllname ${dll}.dll --output-delaylib lib${dll}_diferida.a
      DEPENDS ${dir}/${dll}.def
      WORKING_DIRECTORY ${dir}
      VERBATIM)
    list(APPEND bibliotecas ${dir}/lib${dll}_diferida.a)
  endforeach()
  add_custom_target(${destino}_carga_diferida DEPENDS ${bibliotecas})
  add_dependencies(${destino} ${destino}_carga_diferida)
  target_link_libraries(${destino} PRIVATE ${bibliotecas})
endfunction()
