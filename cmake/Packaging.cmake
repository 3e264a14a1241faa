# The install step and the Debian package.
#
# Where things land is decided when installing, from the prefix given then, so
# that one build serves both layouts:
#
#   cmake --install build --prefix ~/.local     one user's install, no root: the
#       bundles where hosts look for one user's plug-ins (~/.lv2, ~/.vst3), the
#       rest under ~/.local (bin, share/applications, share/icons, share/man,
#       share/doc/pelk)
#   cmake --install build --prefix /usr/local   a system install (or /usr, as the
#       package has it): PREFIX/lib/lv2, PREFIX/lib/vst3, PREFIX/bin, PREFIX/share
#
# cmake --install writes what it installed into build/install_manifest.txt;
# the `uninstall` target (cmake --build build --target uninstall) removes it again.
#
# The Debian package (cpack -G DEB, or the `package` target) is the system
# layout under /usr; tools/check-package.sh builds it and checks it.

# The files the install step adds to the programs and bundles: a desktop entry,
# the emblem as its icon, man pages (with the version filled in) and the
# documents, with the man pages and the changelog compressed as Debian has them
# (gzip -n: no name or time stamp).
set(PELK_INSTALL_STAGE "${CMAKE_CURRENT_BINARY_DIR}/install-files")
foreach(source docs/man/pelk.1 docs/man/pelk-render.1 docs/changelog)
    get_filename_component(name "${source}" NAME)
    configure_file("${source}" "${PELK_INSTALL_STAGE}/${name}" @ONLY)
    execute_process(COMMAND gzip -9 -n -f "${PELK_INSTALL_STAGE}/${name}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
endforeach()

# The layout, chosen from the prefix when installing (see above).
install(CODE [[
    get_filename_component(pelk_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    get_filename_component(pelk_user_prefix "$ENV{HOME}/.local" ABSOLUTE)
    if(DEFINED ENV{HOME} AND pelk_prefix STREQUAL pelk_user_prefix)
        set(pelk_lv2_dir "$ENV{HOME}/.lv2")
        set(pelk_vst3_dir "$ENV{HOME}/.vst3")
    else()
        set(pelk_lv2_dir "${pelk_prefix}/lib/lv2")
        set(pelk_vst3_dir "${pelk_prefix}/lib/vst3")
    endif()
]])

# The two bundles as they were built, their binaries stripped when asked for
# (cmake --install --strip, as the package is made) as Debian strips: also
# without the compiler's .comment and .note sections.
set(PELK_STRIP "\"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note")
foreach(bundle "lv2;${PELK_LV2_BUNDLE};libPELK.so" "vst3;${PELK_VST3_BUNDLE};Contents/x86_64-linux/PELK.so")
    list(GET bundle 0 format)
    list(GET bundle 1 path)
    list(GET bundle 2 binary)
    get_filename_component(name "${path}" NAME)
    install(CODE "
        file(INSTALL DESTINATION \"\${pelk_${format}_dir}\" TYPE DIRECTORY FILES \"${path}\" USE_SOURCE_PERMISSIONS)
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND ${PELK_STRIP} --strip-unneeded \"\$ENV{DESTDIR}\${pelk_${format}_dir}/${name}/${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endforeach()

# The programs: the renderer, and the standalone application as `pelk` (both
# link only system libraries, so there is no build path to take out).
install(PROGRAMS "$<TARGET_FILE:pelk-render>" DESTINATION bin)
install(PROGRAMS "$<TARGET_FILE:Pelk_Standalone>" DESTINATION bin RENAME pelk)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(program pelk-render pelk)
            execute_process(COMMAND ${PELK_STRIP} \"\$ENV{DESTDIR}\${pelk_prefix}/bin/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

install(FILES docs/pelk.desktop DESTINATION share/applications)
install(FILES editor/emblema_pequeno.svg DESTINATION share/icons/hicolor/scalable/apps RENAME pelk.svg)
install(FILES "${PELK_INSTALL_STAGE}/pelk.1.gz" "${PELK_INSTALL_STAGE}/pelk-render.1.gz" DESTINATION share/man/man1)
install(FILES README.md docs/glossary.md docs/copyright "${PELK_INSTALL_STAGE}/changelog.gz" DESTINATION share/doc/pelk)
# The manual's pages and pictures, where the README's links lead (docs/...).
file(GLOB PELK_MANUAL_PAGES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md" "${CMAKE_CURRENT_SOURCE_DIR}/docs/*.png")
install(FILES ${PELK_MANUAL_PAGES} DESTINATION share/doc/pelk/docs)

# Removing an install made from this build (cmake/Uninstall.cmake).
add_custom_target(uninstall
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/Uninstall.cmake"
    VERBATIM)

#===============================================================================
# The Debian package: pelk, the system layout under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelk)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Brosvendaker")
set(CPACK_PACKAGE_CONTACT "PELK Dev <dev@brosvendaker.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mastering loudness maximizer (LV2, VST3, standalone)")
set(CPACK_PACKAGE_DESCRIPTION
"PELK raises a mix's loudness for mastering: input gain, a level-dependent
push, a soft curve oversampled up to 16 times, an optional 0 dBFS clip,
output gain and a true-peak lookahead limiter, with latency-aligned delta
and bypass.
.
This package holds the LV2 and VST3 plug-ins, the standalone application
(pelk) and the command-line renderer (pelk-render).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_CURRENT_BINARY_DIR}/package")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brosvendaker.com/plugins/pelk")
# The libraries the binaries link (dpkg-shlibdeps), and those the framework
# opens when it draws a window, which no binary names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")
# JACK is opened the same way, when the standalone application is asked for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# pelk-render's man page names the options its --help names, and its parameters.
if(PELK_TESTS)
    add_test(NAME man_page_names_pelk_render_options
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tools/check-man-page.sh" "$<TARGET_FILE:pelk-render>"
                "${CMAKE_CURRENT_SOURCE_DIR}/docs/man/pelk-render.1")
    # Every relative link and picture of the README and of the pages under docs/ leads to a file.
    add_test(NAME doc_links_resolve COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tools/check-doc-links.sh" "${CMAKE_CURRENT_SOURCE_DIR}")
    # Both layouts, installed into scratch folders, and the user install's removal.
    add_test(NAME install_layouts COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tools/check-install.sh" "${CMAKE_CURRENT_BINARY_DIR}")
endif()
