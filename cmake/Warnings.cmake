# Warning flags for the project's own sources (JUCE's module sources keep their own).
set(PELK_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized -Wunused-parameter
    -Wsign-compare -Wsign-conversion -Wconversion -Wunreachable-code -Wcast-align
    -Wno-implicit-fallthrough -Wno-ignored-qualifiers
    -Wswitch-enum -Wredundant-decls -Wno-strict-overflow -Wshadow
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant -Wnon-virtual-dtor>)

if(PELK_WERROR)
    list(APPEND PELK_WARNING_FLAGS -Werror)
endif()

# pelk_own_sources(<target> <sources...>): adds the sources with the project's warnings.
function(pelk_own_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${PELK_WARNING_FLAGS}")
endfunction()
