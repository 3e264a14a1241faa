# The Windows module's extras: the image and compression libraries that Debian's
# JUCE expects from the system, the static link, and the version resource.

enable_language(RC)

set(PELK_WINDOWS_DEPS "" CACHE PATH "Prefix holding the cross-built libpng and libjpeg")
if(NOT EXISTS "${PELK_WINDOWS_DEPS}/include/png.h" OR NOT EXISTS "${PELK_WINDOWS_DEPS}/include/jpeglib.h")
    message(FATAL_ERROR "No libpng and libjpeg under PELK_WINDOWS_DEPS='${PELK_WINDOWS_DEPS}': build with tools/build-windows.sh")
endif()

find_library(PELK_WINDOWS_ZLIB NAMES libz.a REQUIRED)
find_library(PELK_WINDOWS_PNG NAMES libpng16.a libpng.a PATHS "${PELK_WINDOWS_DEPS}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(PELK_WINDOWS_JPEG NAMES libjpeg.a PATHS "${PELK_WINDOWS_DEPS}/lib" NO_DEFAULT_PATH REQUIRED)

add_library(pelk_windows_libraries INTERFACE)
target_include_directories(pelk_windows_libraries INTERFACE "${PELK_WINDOWS_DEPS}/include")
target_link_libraries(pelk_windows_libraries INTERFACE "${PELK_WINDOWS_PNG}" "${PELK_WINDOWS_JPEG}" "${PELK_WINDOWS_ZLIB}")

# Static runtime: the module needs nothing but Windows' own DLLs.
set(PELK_WINDOWS_STATIC_LINK -static -static-libgcc -static-libstdc++)

# pelk_windows_module(<shared code target>): the VST3 module links statically,
# ships without debugging sections (stripped when linked), and carries the
# version resource that juceaide writes from the plug-in's settings (the file
# version is the project's with a fourth part 0, and the company, description,
# name and version strings),
# completed with the operating system and the file type (a DLL).
function(pelk_windows_module shared_code)
    set(module ${shared_code}_VST3)
    target_link_options(${module} PRIVATE ${PELK_WINDOWS_STATIC_LINK} -s)

    get_target_property(generated ${shared_code} JUCE_GENERATED_SOURCES_DIRECTORY)
    set(rc_file "${generated}/resources.rc")
    add_custom_command(OUTPUT "${rc_file}"
        COMMAND juce::juceaide rcfile "$<TARGET_PROPERTY:${shared_code},JUCE_INFO_FILE>" "${rc_file}"
        COMMAND "${CMAKE_COMMAND}" "-DRC=${rc_file}" -P "${PROJECT_SOURCE_DIR}/cmake/MendVersionResource.cmake"
        DEPENDS "${PROJECT_SOURCE_DIR}/cmake/MendVersionResource.cmake"
        VERBATIM)
    target_sources(${module} PRIVATE "${rc_file}")
endfunction()
