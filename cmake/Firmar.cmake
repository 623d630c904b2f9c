# Authenticode signatures of what the Windows build ships.
#
# Signing is on when both a certificate and its key are given (PEM files):
#   cmake --preset windows -DCORVIALTEX_FIRMA_CERTIFICADO=cert.pem -DCORVIALTEX_FIRMA_CLAVE=clave.pem
# The key's password, if it has one, is read at build time from the environment variable
# CORVIALTEX_FIRMA_CLAVE_PASS by cmake/firmar.sh, so it is never written into the build tree.
# Without them the build is unsigned.
#
# corvialtex_firmar(TARGET <target> DESCRIPCION <text> [ARCHIVO <file>] [SIN_FIRMA <copy>])
# After <target> is built, signs ARCHIVO (by default the target's file; an MSI package works
# too) in place with SHA-256, naming DESCRIPCION in the signature. SIN_FIRMA keeps the unsigned
# bytes beside it: the signature holds its time, so only those are the same in every build.
# A signature that fails fails the build and removes ARCHIVO. With signing off, a SIN_FIRMA
# copy an earlier signed build left is removed.
set(CORVIALTEX_FIRMA_CERTIFICADO "" CACHE FILEPATH "Code-signing certificate (PEM, with its chain); empty: unsigned")
set(CORVIALTEX_FIRMA_CLAVE "" CACHE FILEPATH "That certificate's private key (PEM)")
set(CORVIALTEX_FIRMA_SELLO "" CACHE STRING "RFC 3161 time-stamp server URL; empty: no time stamp")
set(CORVIALTEX_FIRMA_URL "" CACHE STRING "URL named in the signature; empty: none")

set(corvialtex_firmar_programa ${CMAKE_CURRENT_LIST_DIR}/firmar.sh)

function(corvialtex_firmar)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;DESCRIPCION;ARCHIVO;SIN_FIRMA" "")
  if(NOT arg_TARGET OR NOT arg_DESCRIPCION)
    message(FATAL_ERROR "corvialtex_firmar: TARGET and DESCRIPCION are required")
  endif()
  if(NOT arg_ARCHIVO)
    set(arg_ARCHIVO $<TARGET_FILE:${arg_TARGET}>)
  endif()

  if(NOT CORVIALTEX_FIRMA_CERTIFICADO AND NOT CORVIALTEX_FIRMA_CLAVE)
    if(arg_SIN_FIRMA)
      add_custom_command(TARGET ${arg_TARGET} POST_BUILD COMMAND ${CMAKE_COMMAND} -E rm -f ${arg_SIN_FIRMA} VERBATIM)
    endif()
    return()
  endif()
  foreach(archivo CORVIALTEX_FIRMA_CERTIFICADO CORVIALTEX_FIRMA_CLAVE)
    if(NOT EXISTS "${${archivo}}")
      message(FATAL_ERROR "Signing needs both CORVIALTEX_FIRMA_CERTIFICADO and CORVIALTEX_FIRMA_CLAVE; "
                          "${archivo} is \"${${archivo}}\", not a file")
    endif()
  endforeach()
  find_program(CORVIALTEX_OSSLSIGNCODE osslsigncode REQUIRED)

  set(copia)
  if(arg_SIN_FIRMA)
    set(copia COMMAND ${CMAKE_COMMAND} -E copy ${arg_ARCHIVO} ${arg_SIN_FIRMA})
  endif()
  add_custom_command(TARGET ${arg_TARGET} POST_BUILD
    ${copia}
    COMMAND ${corvialtex_firmar_programa} ${CORVIALTEX_OSSLSIGNCODE} ${arg_ARCHIVO}
      ${CORVIALTEX_FIRMA_CERTIFICADO} ${CORVIALTEX_FIRMA_CLAVE} ${arg_DESCRIPCION}
      "${CORVIALTEX_FIRMA_URL}" "${CORVIALTEX_FIRMA_SELLO}"
    BYPRODUCTS ${arg_SIN_FIRMA}
    COMMENT "Signing ${arg_ARCHIVO}"
    VERBATIM)
endfunction()
