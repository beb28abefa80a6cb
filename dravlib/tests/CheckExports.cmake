# Fails unless the library's dynamic symbol table defines exactly the interface's functions.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
list(FILTER symbols EXCLUDE REGEX "^$")
list(SORT symbols)
set(expected
  dravlib_animation_bytes dravlib_animation_free dravlib_encode_gif_animation dravlib_libwebp_version
  dravlib_remapper_free dravlib_remapper_index_frame dravlib_remapper_new dravlib_remapper_palette)
if(NOT symbols STREQUAL expected)
  message(FATAL_ERROR "exported symbols: ${symbols}; expected: ${expected}")
endif()
