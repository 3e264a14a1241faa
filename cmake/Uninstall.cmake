# Removes what `cmake --install` wrote, as its manifest lists it:
#   cmake -DMANIFEST=build/install_manifest.txt -P cmake/Uninstall.cmake
# (the `uninstall` target). Every listed file goes, then the folders of PELK's
# own that are left empty (the bundles', share/doc/pelk and its docs); shared folders
# such as bin or ~/.lv2 stay.
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to remove: no install manifest at '${MANIFEST}' (no install was made from this build).")
endif()

file(STRINGS "${MANIFEST}" files)
set(folders)
foreach(file IN LISTS files)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    list(APPEND folders "${folder}")
endforeach()

# Deepest first, so that a bundle's inner folders go before the bundle.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    while(folder MATCHES "/PELK\\.(lv2|vst3)(/|$)|/doc/pelk(/|$)")
        file(GLOB left "${folder}/*" "${folder}/.*")
        if(left OR NOT IS_DIRECTORY "${folder}")
            break()
        endif()
        file(REMOVE_RECURSE "${folder}")
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()
file(REMOVE "${MANIFEST}")
