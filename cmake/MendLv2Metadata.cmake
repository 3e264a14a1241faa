# Mends the LV2 metadata that the framework's generator writes into a bundle:
#   cmake -DBUNDLE=<path/to/PELK.lv2> -P MendLv2Metadata.cmake
#
# - Scale points of discrete parameters: the generator writes their normalised
#   values (0, 0.25 ... 1) although the parameter's range is given in real
#   units (calidad: 0 to 4), so a host that offers the list and sends "x16"
#   sends 1, which the plug-in reads as x2. Each point gets the real value
#   minimum + i * (maximum - minimum) / (points - 1).
# - The maintainer's homepage and mailbox are written as empty IRIs ("<>"),
#   which resolve to the bundle's own file: they are left out.
# - The plug-in's class is the generic lv2:Plugin: hosts that sort by class file
#   it nowhere. It is also an lv2:LimiterPlugin (under lv2:DynamicsPlugin), as
#   the other limiters in Debian are.
# - One preset per host program is written; PELK has one anonymous program, so
#   the bundle offered an unnamed preset that does nothing: presets are left out.
# Running it twice changes nothing more.
cmake_minimum_required(VERSION 3.22)

if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "MendLv2Metadata: no bundle at '${BUNDLE}'")
endif()

#-------------------------------------------------------------------------------
# dsp.ttl
file(READ "${BUNDLE}/dsp.ttl" text)

string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
string(REPLACE "\n\ta lv2:Plugin ;\n" "\n\ta lv2:Plugin, lv2:LimiterPlugin ;\n" text "${text}")

set(integer "^-?[0-9]+(\\.0*)?$")
set(mended "")
set(rest "${text}")

while(TRUE)
    string(FIND "${rest}" "lv2:scalePoint" at)

    if(at EQUAL -1)
        string(APPEND mended "${rest}")
        break()
    endif()

    # The parameter's block starts at the last "plug:" subject before the list.
    string(SUBSTRING "${rest}" 0 ${at} head)
    string(FIND "${head}" "\nplug:" blockStart REVERSE)
    string(SUBSTRING "${head}" ${blockStart} -1 block)

    string(REGEX MATCH "lv2:minimum ([^ \t\n]+)" _ "${block}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum ([^ \t\n]+)" _ "${block}")
    set(maximum "${CMAKE_MATCH_1}")

    if(NOT minimum MATCHES "${integer}" OR NOT maximum MATCHES "${integer}")
        message(FATAL_ERROR "MendLv2Metadata: scale points over a range that is not whole numbers ('${minimum}' to '${maximum}'):\n${block}")
    endif()

    string(REGEX REPLACE "\\.0*$" "" minimum "${minimum}")
    string(REGEX REPLACE "\\.0*$" "" maximum "${maximum}")

    # The list runs to the end of the block, "] .".
    string(SUBSTRING "${rest}" ${at} -1 tail)
    string(FIND "${tail}" "] ." listEnd)

    if(listEnd EQUAL -1)
        message(FATAL_ERROR "MendLv2Metadata: unterminated scale point list")
    endif()

    string(SUBSTRING "${tail}" 0 ${listEnd} points)
    string(SUBSTRING "${tail}" ${listEnd} -1 rest)
    string(REGEX MATCHALL "rdf:value " found "${points}")
    list(LENGTH found count)

    if(count LESS 2)
        message(FATAL_ERROR "MendLv2Metadata: fewer than two scale points:\n${points}")
    endif()

    string(APPEND mended "${head}")
    math(EXPR span "${maximum} - (${minimum})")
    math(EXPR steps "${count} - 1")
    set(i 0)

    while(TRUE)
        string(FIND "${points}" "rdf:value " p)

        if(p EQUAL -1)
            string(APPEND mended "${points}")
            break()
        endif()

        math(EXPR p "${p} + 10")
        string(SUBSTRING "${points}" 0 ${p} before)
        string(SUBSTRING "${points}" ${p} -1 points)
        string(FIND "${points}" " " numberEnd)
        string(SUBSTRING "${points}" ${numberEnd} -1 points)

        math(EXPR remainder "(${i} * ${span}) % ${steps}")

        if(NOT remainder EQUAL 0)
            message(FATAL_ERROR "MendLv2Metadata: scale point ${i} of ${count} over ${minimum}..${maximum} is not a whole number")
        endif()

        math(EXPR value "${minimum} + ${i} * ${span} / ${steps}")
        string(APPEND mended "${before}${value}")
        math(EXPR i "${i} + 1")
    endwhile()
endwhile()

file(WRITE "${BUNDLE}/dsp.ttl" "${mended}")

#-------------------------------------------------------------------------------
# manifest.ttl: every block that is "a pset:Preset" goes.
file(READ "${BUNDLE}/manifest.ttl" manifest)
set(kept "")

while(TRUE)
    string(FIND "${manifest}" "\ta pset:Preset ;" at)

    if(at EQUAL -1)
        string(APPEND kept "${manifest}")
        break()
    endif()

    string(SUBSTRING "${manifest}" 0 ${at} head)
    string(FIND "${head}" "\n<" blockStart REVERSE)
    math(EXPR blockStart "${blockStart} + 1")
    string(SUBSTRING "${head}" 0 ${blockStart} head)
    string(APPEND kept "${head}")

    string(SUBSTRING "${manifest}" ${at} -1 manifest)
    string(FIND "${manifest}" " .\n" blockEnd)

    if(blockEnd EQUAL -1)
        message(FATAL_ERROR "MendLv2Metadata: unterminated preset in manifest.ttl")
    endif()

    math(EXPR blockEnd "${blockEnd} + 3")
    string(SUBSTRING "${manifest}" ${blockEnd} -1 manifest)
    string(REGEX REPLACE "^\n+" "" manifest "${manifest}")
endwhile()

string(REGEX REPLACE "\n\n+$" "\n" kept "${kept}")
file(WRITE "${BUNDLE}/manifest.ttl" "${kept}")
