cmake_minimum_required(VERSION 3.22)
# The dynamic symbols a binary defines, as `nm -D --defined-only` lists them,
# are exactly the entry points its format asks for:
#   cmake -DNM=nm -DBINARY=<file> -DEXPECTED=a,b -P CheckExports.cmake
# An executable may also carry the symbols the C runtime and the linker define
# for every program, and the C++ runtime's type information and tables that the
# linker copies into a program which uses them (std::bad_alloc's, for one).
execute_process(COMMAND "${NM}" -D --defined-only --format=posix "${BINARY}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)

if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${BINARY} (${rc}): ${err}")
endif()

set(runtime _IO_stdin_used __bss_start _edata _end __data_start data_start _init _fini)
string(REPLACE "\n" ";" lines "${out}")
set(found "")

foreach(line IN LISTS lines)
    string(REGEX MATCH "^[^ ]+" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")

    if(name STREQUAL "" OR name IN_LIST runtime OR name MATCHES "^_Z(TI|TV|TS)St")
        continue()
    endif()

    list(APPEND found "${name}")
endforeach()

list(SORT found)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)

if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${BINARY} exports\n  ${found}\nexpected\n  ${expected}")
endif()
