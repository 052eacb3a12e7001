# Embeds src/runtime/prelude.qv in quarvel_core as a byte array that src/runtime/prelude.cpp includes.
# Included from the top-level CMakeLists.txt; the same file, run with `cmake -P`, writes the array.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: INPUT is the text file, OUTPUT the generated include file.
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" length)
  set(bytes "")
  set(pos 0)
  while(pos LESS length)
    string(SUBSTRING "${hex}" ${pos} 32 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," chunk "${chunk}")
    string(APPEND bytes "${chunk}\n")
    math(EXPR pos "${pos} + 32")
  endwhile()
  # The array ends with a zero byte that is not part of the text, so an empty file still compiles.
  file(WRITE "${OUTPUT}.tmp"
       "// Generated at build time from src/runtime/prelude.qv; do not edit.\n"
       "inline constexpr unsigned char kPreludeBytes[] = {\n${bytes}0x00};\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(QUARVEL_PRELUDE_SOURCE ${PROJECT_SOURCE_DIR}/src/runtime/prelude.qv)
set(QUARVEL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(QUARVEL_PRELUDE_INCLUDE ${QUARVEL_GENERATED_DIR}/runtime/prelude_bytes.inc)

add_custom_command(
  OUTPUT ${QUARVEL_PRELUDE_INCLUDE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${QUARVEL_PRELUDE_SOURCE} -DOUTPUT=${QUARVEL_PRELUDE_INCLUDE}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${QUARVEL_PRELUDE_SOURCE} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the prelude"
  VERBATIM)
target_sources(quarvel_core PRIVATE ${QUARVEL_PRELUDE_INCLUDE})
target_include_directories(quarvel_core PRIVATE ${QUARVEL_GENERATED_DIR})
