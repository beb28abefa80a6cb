# Fails unless the library's dynamic symbol table defines exactly the three interface functions.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
list(FILTER symbols EXCLUDE REGEX "^$")
list(SORT symbols)
set(expected tamso_webp_encode_animation tamso_webp_encoder_version tamso_webp_free)
if(NOT symbols STREQUAL expected)
  message(FATAL_ERROR "exported symbols: ${symbols}; expected: ${expected}")
endif()
