# Runs Debian's lv2info over the built bundle and checks what a host reads:
# the plug-in under its URI, its four audio ports, its control ports (latency
# and the host's enable switch, mapped to Bypass) and its ten parameters.
set(ENV{LV2_PATH} "${LV2_DIR}")
execute_process(COMMAND "${LV2INFO}" "${URI}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)

if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${rc}): ${err}")
endif()

string(REGEX MATCHALL "lv2core#AudioPort" audio "${out}")
string(REGEX MATCHALL "lv2core#ControlPort" control "${out}")
list(LENGTH audio numAudio)
list(LENGTH control numControl)

if(NOT out MATCHES "Name:[ \t]+PELK")
    message(FATAL_ERROR "name PELK not found:\n${out}")
endif()

if(NOT numAudio EQUAL 4)
    message(FATAL_ERROR "expected 4 audio ports, found ${numAudio}:\n${out}")
endif()

if(numControl LESS 2 OR NOT out MATCHES "Has latency:[ \t]+yes" OR NOT out MATCHES "lv2core#enabled")
    message(FATAL_ERROR "latency and enable control ports missing (${numControl} control ports):\n${out}")
endif()

file(READ "${LV2_DIR}/PELK.lv2/dsp.ttl" ttl)
string(REPLACE ";" "," ttl "${ttl}") # Turtle's ';' would split CMake lists
string(REGEX MATCHALL "a lv2:Parameter[ ,\t\r\n]+rdfs:label \"[^\"]*\"" params "${ttl}")
set(names "")
foreach(p IN LISTS params)
    string(REGEX MATCH "rdfs:label \"([^\"]*)\"" _ "${p}")
    list(APPEND names "${CMAKE_MATCH_1}")
endforeach()

set(expected "Empuje;Techo;Entrada;Efecto;Curva;Clip 0 dB;Salida;Calidad;Delta;Bypass")
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "parameters: '${names}', expected '${expected}'")
endif()

message(STATUS "lv2info: ${numAudio} audio ports, ${numControl} control ports, parameters ${names}")
