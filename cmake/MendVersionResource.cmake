# Completes the version resource that the framework's juceaide writes for the
# Windows module: it leaves out the operating system and the file type, so the
# fixed information says neither (0 and 0) and Explorer shows the module as an
# unknown kind of file. Adds FILEOS VOS_NT_WINDOWS32 and FILETYPE VFT_DLL:
#   cmake -DRC=<resources.rc> -P MendVersionResource.cmake
# Running it twice changes nothing more.
file(READ "${RC}" text)

if(NOT text MATCHES "FILEOS")
    string(REGEX REPLACE "(FILEVERSION[^\n]*\n)" "\\1FILEOS VOS_NT_WINDOWS32\nFILETYPE VFT_DLL\n" mended "${text}")

    if(mended STREQUAL text)
        message(FATAL_ERROR "MendVersionResource: no FILEVERSION line in ${RC}")
    endif()

    file(WRITE "${RC}" "${mended}")
endif()
