# The LV2 format wrapper is compiled from a patched copy of the framework's own
# (cmake/lv2-client/juce_LV2_Client.patch says what changes and why). The copy is
# made at configure time from the installed JUCE; a framework whose wrapper no
# longer takes the patch stops the configure step instead of building silently
# without the changes.
function(pelk_use_patched_lv2_client)
    if(NOT TARGET juce_audio_plugin_client_LV2)
        return()
    endif()

    set(original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    set(patch_file "${PROJECT_SOURCE_DIR}/cmake/lv2-client/juce_LV2_Client.patch")
    set(out "${PROJECT_BINARY_DIR}/lv2-client")
    set(work "${out}/work")

    find_program(PELK_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")

    # The framework's file has CRLF line ends; the patch is kept with LF.
    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${work}/juce_LV2_Client.cpp" "${text}")

    execute_process(COMMAND "${PELK_PATCH_PROGRAM}" --batch --forward --silent -p0 -i "${patch_file}"
                    WORKING_DIRECTORY "${work}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The LV2 wrapper patch does not apply to ${original}:\n${output}")
    endif()

    # Copied only when changed, so that a new configure run rebuilds nothing.
    configure_file("${work}/juce_LV2_Client.cpp" "${out}/juce_LV2_Client.cpp" COPYONLY)
    file(WRITE "${work}/juce_audio_plugin_client_LV2.cpp" "#include \"juce_LV2_Client.cpp\"\n")
    configure_file("${work}/juce_audio_plugin_client_LV2.cpp" "${out}/juce_audio_plugin_client_LV2.cpp" COPYONLY)

    get_target_property(sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
    list(APPEND sources "${out}/juce_audio_plugin_client_LV2.cpp")
    set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${sources}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patch_file}")
endfunction()
