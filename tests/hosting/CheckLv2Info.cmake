# Runs Debian's lv2info over the built bundle and checks what a host reads:
# the plug-in under its URI and class (a limiter), its four audio ports, its
# control ports (latency, the host's enable switch, one for each parameter, by
# ID and name, and the gain reduction's output after them); the factory presets
# by name; no empty IRIs for the maintainer, and scale points that carry the
# values a host sends.
set(ENV{LV2_PATH} "${LV2_DIR}:${LV2_CORE_DIR}")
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

# Filed as a limiter, under dynamics.
if(NOT out MATCHES "Class:[ \t]+Limiter Plugin\n")
    message(FATAL_ERROR "not filed as a limiter:\n${out}")
endif()

if(numControl LESS 2 OR NOT out MATCHES "Has latency:[ \t]+yes" OR NOT out MATCHES "lv2core#enabled")
    message(FATAL_ERROR "latency and enable control ports missing (${numControl} control ports):\n${out}")
endif()

file(READ "${LV2_DIR}/PELK.lv2/dsp.ttl" ttl)
string(REPLACE ";" "," ttl "${ttl}") # Turtle's ';' would split CMake lists

# The parameters as control ports, after the host's own, in the plug-in's order,
# then the reduction: symbol and name of every port as lv2info lists them.
string(REGEX MATCHALL "Symbol:[ \t]+[^\n]+\n[ \t]+Name:[ \t]+[^\n]+" ports "${out}")
set(symbols "")
set(names "")
foreach(p IN LISTS ports)
    string(REGEX MATCH "Symbol:[ \t]+([^\n]+)\n[ \t]+Name:[ \t]+([^\n]+)" _ "${p}")
    list(APPEND symbols "${CMAKE_MATCH_1}")
    list(APPEND names "${CMAKE_MATCH_2}")
endforeach()
list(FIND symbols "enabled" enabledAt)
math(EXPR firstParameter "${enabledAt} + 1")
list(SUBLIST symbols ${firstParameter} -1 symbols)
list(SUBLIST names ${firstParameter} -1 names)

set(expectedSymbols "empuje;techo;entrada;efecto;curva;clip0;salida;calidad;delta;bypass;liberacion;auto;enlace;reduccion")
set(expected "Empuje;Techo;Entrada;Efecto;Curva;Clip 0 dB;Salida;Calidad;Delta;Bypass;Liberación;Auto;Enlace;Reducción")
if(enabledAt EQUAL -1 OR NOT symbols STREQUAL expectedSymbols OR NOT names STREQUAL expected)
    message(FATAL_ERROR "parameter ports: '${symbols}' named '${names}', expected '${expectedSymbols}' named '${expected}'")
endif()

if(ttl MATCHES "patch:writable|patch:readable|a lv2:Parameter")
    message(FATAL_ERROR "parameters given as properties besides their ports:\n${ttl}")
endif()

# An empty IRI resolves to the bundle's own file.
if(out MATCHES "Author (Email|Homepage):[ \t]+file:" OR ttl MATCHES "<>")
    message(FATAL_ERROR "empty IRIs in the metadata:\n${out}")
endif()

# The four factory presets, by the names the plug-in's menu stores (in any
# order), and no unnamed one.
string(REGEX MATCH "Presets:[ \t]*\n(([ \t]+[^ \t\n][^\n]*\n)*)" _ "${out}")
string(REGEX MATCHALL "[^ \t\n][^\n]*" presets "${CMAKE_MATCH_1}")
list(SORT presets)
set(expectedPresets "Al tope;Bus;Máster fuerte;Máster suave")
if(NOT presets STREQUAL expectedPresets)
    message(FATAL_ERROR "presets: '${presets}', expected '${expectedPresets}':\n${out}")
endif()

# Each choice of calidad as a host would send it, in real units (0 to 4).
string(REGEX MATCHALL "rdfs:label \"x[0-9]+\" ,[ \t\r\n]+rdf:value [^ ]+" points "${ttl}")
set(found "")
foreach(p IN LISTS points)
    string(REGEX MATCH "\"(x[0-9]+)\" ,[ \t\r\n]+rdf:value ([^ ]+)" _ "${p}")
    list(APPEND found "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
endforeach()

set(expectedPoints "x1=0.0;x2=1.0;x4=2.0;x8=3.0;x16=4.0")
if(NOT found STREQUAL expectedPoints)
    message(FATAL_ERROR "calidad scale points: '${found}', expected '${expectedPoints}'")
endif()

message(STATUS "lv2info: ${numAudio} audio ports, ${numControl} control ports, parameters ${names}")
