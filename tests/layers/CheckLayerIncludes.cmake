# Builds each case of the layers' include check (cmake/Layers.cmake,
# pelk_add_layer_checks): CASES is a list of <target>:<builds|fails>:<header>.
# A case that must fail must fail on the header it includes, not found: the
# layer's include path does not hold it.
set(failures "")
foreach(case IN LISTS CASES)
    string(REPLACE ":" ";" case "${case}")
    list(GET case 0 target)
    list(GET case 1 expected)
    list(GET case 2 header)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${target}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REPLACE "." "[.]" header_pattern "${header}")
    if(expected STREQUAL "builds")
        if(NOT result EQUAL 0)
            list(APPEND failures "${target} should build:\n${output}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failures "${target} built, but includes ${header} from a layer above its own")
    elseif(NOT output MATCHES "${header_pattern}: No such file or directory|'${header_pattern}' file not found")
        list(APPEND failures "${target} failed, but not on the missing ${header}:\n${output}")
    else()
        message(STATUS "${target}: ${header} not found, as it must not be")
    endif()
endforeach()

if(failures)
    string(JOIN "\n\n" report ${failures})
    message(FATAL_ERROR "${report}")
endif()
list(LENGTH CASES count)
message(STATUS "${count} cases as expected")
