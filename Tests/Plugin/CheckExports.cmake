# ctest script: the plug-in library defines exactly one dynamic symbol,
# VSTPluginMain, and reaches its thread-local variables without
# __tls_get_addr (which may allocate on the audio thread).
#   cmake -DNM=<nm> -DLIBRARY=<Morvelance.so> -P CheckExports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed (${status}): ${errors}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line ${lines})
  # "<address> <type> <name>"
  string(REGEX MATCH "[^ ]+$" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "VSTPluginMain")
  message(FATAL_ERROR "expected only VSTPluginMain, found:\n${listing}")
endif()
message(STATUS "exports: ${names}")

execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY}
  OUTPUT_VARIABLE imports ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed (${status}): ${errors}")
endif()
if(imports MATCHES "__tls_get_addr")
  message(FATAL_ERROR "the library reaches thread-local variables through __tls_get_addr")
endif()
