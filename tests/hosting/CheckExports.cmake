cmake_minimum_required(VERSION 3.22)
# The dynamic symbols a binary defines, as `nm -D --defined-only` lists them,
# are exactly the entry points its format asks for:
#   cmake -DNM=nm -DBINARY=<file> -DEXPECTED=a,b -P CheckExports.cmake
# An executable may also carry the symbols the C runtime and the linker define
# for every program, and the C++ runtime's type information and tables that the
# linker copies into a program which uses them (std::bad_alloc's, for one).
# A sanitizer build names its runtime libraries (-DRUNTIMES=a,b): what those
# define and the instrumented code makes a program carry (the address
# sanitizer's options, the vptr check's cache) is theirs, not the binary's.
# Without RUNTIMES the check takes no such exception.

# defined_names(<var> <nm arguments...>): the names nm lists, without versions.
function(defined_names var)
    execute_process(COMMAND "${NM}" ${ARGN} --defined-only --format=posix
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)

    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " arguments)
        message(FATAL_ERROR "nm ${arguments} failed (${rc}): ${err}")
    endif()

    string(REPLACE "\n" ";" lines "${out}")
    set(names "")

    foreach(line IN LISTS lines)
        string(REGEX MATCH "^[^ ]+" name "${line}")
        string(REGEX REPLACE "@.*$" "" name "${name}")
        list(APPEND names "${name}")
    endforeach()

    set(${var} "${names}" PARENT_SCOPE)
endfunction()

set(runtime _IO_stdin_used __bss_start _edata _end __data_start data_start _init _fini)

string(REPLACE "," ";" RUNTIMES "${RUNTIMES}")

foreach(library IN LISTS RUNTIMES)
    # A shared runtime (GCC's) exports dynamic symbols; a static one (clang's)
    # has global symbols, which the linker exports from a program.
    if(library MATCHES "[.]a$")
        defined_names(names -g "${library}")
    else()
        defined_names(names -D "${library}")
    endif()

    if(names STREQUAL "")
        message(FATAL_ERROR "The sanitizer runtime ${library} defines nothing")
    endif()

    list(APPEND runtime ${names})
endforeach()

defined_names(names -D "${BINARY}")
set(found "")

foreach(name IN LISTS names)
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
