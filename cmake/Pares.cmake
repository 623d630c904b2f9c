# The protocol peers of the tests (tests/pares): programs that CTest starts on loopback before
# the tests that need them and stops after them, by their own process id. Each peer keeps its
# files (ports, logs, pid) in a directory of its own under CORVIALTEX_DIR_PARES.
set(CORVIALTEX_DIR_PARES ${CMAKE_BINARY_DIR}/pares)

# corvialtex_par(NOMBRE [REQUIERE par...] [ARGUMENTOS argumento...])
# The fixture par_NOMBRE: the test par_NOMBRE_iniciar starts the peer that tests/pares/NOMBRE.sh
# describes (with the arguments given) and waits until it serves; par_NOMBRE_detener ends it.
# A test that needs the peer takes FIXTURES_REQUIRED par_NOMBRE; one that needs every peer its
# directory starts takes the fixture "pares" (gtest_discover_tests passes no list of fixtures).
# REQUIERE names peers that must run all the while this one runs.
function(corvialtex_par nombre)
  cmake_parse_arguments(PARSE_ARGV 1 par "" "" "REQUIERE;ARGUMENTOS")
  set(pares ${PROJECT_SOURCE_DIR}/tests/pares)
  set(dir ${CORVIALTEX_DIR_PARES}/${nombre})
  add_test(NAME par_${nombre}_iniciar COMMAND ${pares}/iniciar.sh ${nombre} ${dir} ${par_ARGUMENTOS})
  add_test(NAME par_${nombre}_detener COMMAND ${pares}/detener.sh ${dir})
  set_tests_properties(par_${nombre}_iniciar PROPERTIES FIXTURES_SETUP "par_${nombre};pares")
  set_tests_properties(par_${nombre}_detener PROPERTIES FIXTURES_CLEANUP "par_${nombre};pares")
  if(par_REQUIERE)
    list(TRANSFORM par_REQUIERE PREPEND par_)
    set_tests_properties(par_${nombre}_iniciar par_${nombre}_detener PROPERTIES FIXTURES_REQUIRED "${par_REQUIERE}")
  endif()
endfunction()
