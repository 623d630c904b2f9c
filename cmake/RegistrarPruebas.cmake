include(GoogleTest)

# corvialtex_registrar_pruebas(OBJETIVO [PROPERTIES propiedad valor ...])
# Registers a GoogleTest binary with CTest, with those properties on each of its tests. The
# plain build lists every test on its own. The sanitizer builds register one test per suite
# (the binary run with --gtest_filter=Suite.*), listed when CTest starts: under them a process
# takes long to start and to end (shadow memory, the leak check), so a process per test cost
# most of their run, while a suite's tests share one process.
# CTest's names are GoogleTest's: a parameterised suite names its values with a name generator
# (INSTANTIATE_TEST_SUITE_P's fourth argument). CMake's own replacement of a value's index by
# its printed value would show a factory's bytes, and keeps the whole "# GetParam() = ..."
# comment in the name of a value named otherwise.
function(corvialtex_registrar_pruebas objetivo)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  if(NOT CORVIALTEX_SANITIZE)
    gtest_discover_tests(${objetivo} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES ${arg_PROPERTIES})
    return()
  endif()
  set(incluir ${CMAKE_CURRENT_BINARY_DIR}/${objetivo}_suites.cmake)
  set(propiedades "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND propiedades " [==[${p}]==]")
  endforeach()
  file(GENERATE OUTPUT ${incluir} CONTENT
"set(ejecutable [==[$<TARGET_FILE:${objetivo}>]==])
set(propiedades${propiedades})
include([==[${PROJECT_SOURCE_DIR}/cmake/RegistrarPruebasPorSuite.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${incluir})
endfunction()
