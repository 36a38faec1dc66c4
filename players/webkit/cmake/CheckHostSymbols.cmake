# Checks the dynamic symbols of the host's shared object:
#   cmake -DLIBRARY=<nerevo.so> -DNM=<nm> -P CheckHostSymbols.cmake
# It defines ndk_program_entry and the engine's host entries
# (AurelHostEntries) and nothing else, and needs no operator new or delete
# from another library (its own are local to it).
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE _defined RESULT_VARIABLE _rc1)
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE _undefined RESULT_VARIABLE _rc2)
if(NOT _rc1 EQUAL 0 OR NOT _rc2 EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" _lines "${_defined}")
foreach(_line IN LISTS _lines)
  # The sanitizer build adds an "__odr_asan." marker beside each exported
  # variable; it is the same export.
  if(NOT _line MATCHES " (__odr_asan\\.)?(ndk_program_entry|AurelHostEntries)$")
    message(FATAL_ERROR "exported besides the entry: ${_line}")
  endif()
endforeach()
if(NOT _defined MATCHES "ndk_program_entry")
  message(FATAL_ERROR "the entry ndk_program_entry is not exported")
endif()
if(NOT _defined MATCHES "AurelHostEntries")
  message(FATAL_ERROR "the host entries AurelHostEntries are not exported")
endif()
string(REGEX MATCHALL "[^\n]+" _lines "${_undefined}")
foreach(_line IN LISTS _lines)
  # _Znw / _Zna: operator new and new[]; _Zdl / _Zda: delete and delete[].
  if(_line MATCHES " _Z(nw|na|dl|da)")
    message(FATAL_ERROR "operator new or delete taken from outside: ${_line}")
  endif()
endforeach()
