# Run by CTest (see RegistrarPruebas.cmake) with `ejecutable` and `propiedades` set: adds one
# test per suite the binary lists.
execute_process(COMMAND ${ejecutable} --gtest_list_tests
  OUTPUT_VARIABLE lista RESULT_VARIABLE codigo TIMEOUT 30)
if(NOT codigo EQUAL 0)
  message(FATAL_ERROR "${ejecutable} --gtest_list_tests: ${codigo}")
endif()
string(REPLACE "\n" ";" lineas "${lista}")
foreach(linea IN LISTS lineas)
  # A suite's line starts in the first column and ends its name with a dot ("Suite." or, for
  # a parameterised one, "Instancia/Suite.  # TypeParam = ..."); its tests are indented.
  if(linea MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite ${CMAKE_MATCH_1})
    add_test(${suite} ${ejecutable} --gtest_filter=${suite}.*)
    if(propiedades)
      set_tests_properties(${suite} PROPERTIES ${propiedades})
    endif()
  endif()
endforeach()
