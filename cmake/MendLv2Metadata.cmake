# Mends the LV2 metadata that the framework's generator writes into a bundle:
#   cmake -DBUNDLE=<path/to/PELK.lv2> -P MendLv2Metadata.cmake
#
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

file(WRITE "${BUNDLE}/dsp.ttl" "${text}")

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
