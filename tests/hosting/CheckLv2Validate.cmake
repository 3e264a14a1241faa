# Runs Debian's lv2_validate (lv2-dev, over sord_validate from sordi) on every
# .ttl file of the built bundle: the metadata must hold to LV2's and its
# vocabularies' own definitions, with no error and no warning.
file(GLOB ttls "${BUNDLE}/*.ttl")

if(NOT ttls)
    message(FATAL_ERROR "no .ttl files in ${BUNDLE}")
endif()

find_program(SORD_VALIDATE sord_validate)
if(NOT SORD_VALIDATE)
    message(FATAL_ERROR "sord_validate not found: lv2_validate needs Debian's sordi (tools/debian-packages.txt)")
endif()

execute_process(COMMAND "${LV2_VALIDATE}" ${ttls} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(said "${out}${err}")

if(NOT rc EQUAL 0 OR NOT said MATCHES "Found 0 errors" OR said MATCHES "(^|\n)(error|warning):")
    message(FATAL_ERROR "lv2_validate (${rc}):\n${said}")
endif()

string(REGEX MATCH "Found 0 errors[^\n]*" summary "${said}")
message(STATUS "lv2_validate: ${summary}")
