# The layers of the plug-in's code, and the rule that a layer sees only the
# layers below it.
#
# Each layer is one static library, pelk_<layer>, of the sources in its folders,
# linked PUBLIC to the layer below it, so that a layer sees the layers below it
# and no other. The layers, lowest first:
set(PELK_LAYERS platform dsp engine persistence ui host themes editor shell)
set(PELK_LAYER_FOLDERS_platform platform)
set(PELK_LAYER_FOLDERS_dsp engine/dsp)
set(PELK_LAYER_FOLDERS_engine engine)
set(PELK_LAYER_FOLDERS_persistence persistence)
set(PELK_LAYER_FOLDERS_ui ui)
set(PELK_LAYER_FOLDERS_host host)
set(PELK_LAYER_FOLDERS_themes themes)
set(PELK_LAYER_FOLDERS_editor editor)
set(PELK_LAYER_FOLDERS_shell shell)
# Below them all the JUCE modules, compiled once (pelk_juce); the shell is the
# plug-in's shared-code target (Pelk) itself, which the format wrappers link, and
# is the one place where the pieces are put together. The tools, the benchmarks
# and the tests link the layer they use, on top.

# How a layer's sources see the headers: each layer publishes its headers into an
# include folder of its own in the build tree (layers/<layer>/<folder>/<header>,
# one symbolic link a header), and that folder is on the include path of the
# layer's library and of everything that links it. The repository root is on no
# layer's include path, so an include of a higher layer's header
# ("editor/X.h" in the engine) fails to compile with "No such file or directory".
# Includes are written from the repository root, as before.
set(PELK_LAYER_HEADERS "${PROJECT_BINARY_DIR}/layers")

# pelk_layer_files(<layer> <extension> <out_var>): the layer's files of that
# extension, relative to the repository root.
function(pelk_layer_files layer extension out_var)
    set(globs "")
    foreach(folder IN LISTS PELK_LAYER_FOLDERS_${layer})
        list(APPEND globs "${PROJECT_SOURCE_DIR}/${folder}/*.${extension}")
    endforeach()
    file(GLOB files CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" ${globs})

    list(SORT files)
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# pelk_publish_headers(<name> <files...>): the files (relative to the repository
# root) linked into the include folder layers/<name>; returns the folder in
# PELK_PUBLISHED. The folder is made anew at each configure run, which the
# globs above trigger when a header is added or removed.
function(pelk_publish_headers name)
    set(tree "${PELK_LAYER_HEADERS}/${name}")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    foreach(file IN LISTS ARGN)
        get_filename_component(folder "${tree}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${file}" "${tree}/${file}" SYMBOLIC)
    endforeach()
    set(PELK_PUBLISHED "${tree}" PARENT_SCOPE)
endfunction()

# pelk_give_shared_code_properties(<target>): compiled as the plug-in's shared
# code is (position-independent, hidden symbols, the framework's optimisation).
function(pelk_give_shared_code_properties target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        INTERFACE_POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
    set_property(GLOBAL APPEND PROPERTY PELK_SHARED_CODE_TARGETS ${target})
endfunction()

# pelk_add_juce_modules(<shared code target> <modules...>): the JUCE modules in
# a library of their own (pelk_juce_modules), compiled once with the very
# definitions, include folders and libraries that juce_add_plugin gave the
# shared-code target, and pelk_juce, through which a layer sees the modules'
# headers with that configuration. The plug-in-client utilities stay in the
# shared-code target, where juce_add_plugin puts them.
function(pelk_add_juce_modules shared_code)
    add_library(pelk_juce_modules STATIC)
    pelk_give_shared_code_properties(pelk_juce_modules)

    get_target_property(definitions ${shared_code} COMPILE_DEFINITIONS)
    get_target_property(includes ${shared_code} INCLUDE_DIRECTORIES)
    get_target_property(libraries ${shared_code} LINK_LIBRARIES)
    list(REMOVE_ITEM libraries juce::juce_audio_plugin_client_utils)
    target_compile_definitions(pelk_juce_modules PUBLIC ${definitions})
    target_include_directories(pelk_juce_modules PUBLIC ${includes})
    target_link_libraries(pelk_juce_modules PRIVATE ${libraries} ${ARGN})

    add_library(pelk_juce INTERFACE)
    target_link_libraries(pelk_juce INTERFACE pelk_juce_modules)
    target_include_directories(pelk_juce INTERFACE $<TARGET_PROPERTY:pelk_juce_modules,INCLUDE_DIRECTORIES>)
    target_compile_definitions(pelk_juce INTERFACE $<TARGET_PROPERTY:pelk_juce_modules,COMPILE_DEFINITIONS>)
    # The modules' own compile options, which the shared code's sources had too:
    # juce_gui_basics's alone has any (MinGW's big-object assembler flag).
    target_compile_options(pelk_juce INTERFACE $<TARGET_PROPERTY:juce_gui_basics,INTERFACE_COMPILE_OPTIONS>)
    set(PELK_JUCE_DEFINITIONS ${definitions} PARENT_SCOPE)
endfunction()

# pelk_add_layers(<shared code target>): the layers' libraries, pelk_<layer>,
# over pelk_juce; the shell's sources go into the shared-code target, which links
# the layers below it PRIVATE (the format wrappers see the framework's own
# definitions only, as juce_add_plugin arranges). pelk_shell is the shell as the
# tools and tests use it: the shared code with every layer's headers.
function(pelk_add_layers shared_code)
    set(below pelk_juce)
    foreach(layer IN LISTS PELK_LAYERS)
        pelk_layer_files(${layer} h headers)
        pelk_layer_files(${layer} cpp sources)
        pelk_publish_headers(${layer} ${headers})

        if(layer STREQUAL "shell")
            pelk_own_sources(${shared_code} ${sources})
            target_include_directories(${shared_code} PRIVATE "${PELK_PUBLISHED}")
            target_link_libraries(${shared_code} PRIVATE ${below} juce::juce_recommended_config_flags)
            set_property(GLOBAL APPEND PROPERTY PELK_SHARED_CODE_TARGETS ${shared_code})

            add_library(pelk_shell INTERFACE)
            target_include_directories(pelk_shell INTERFACE "${PELK_PUBLISHED}")
            target_link_libraries(pelk_shell INTERFACE ${shared_code} ${below})
            # The shared code's interface holds the framework's definitions less
            # the build flags (JUCE_SHARED_CODE, JucePlugin_Build_*), and in
            # evaluating it CMake passes the layers below, whose interface then
            # adds nothing: the shell's users get the definitions here.
            target_compile_definitions(pelk_shell INTERFACE ${PELK_JUCE_DEFINITIONS})
        elseif(sources)
            add_library(pelk_${layer} STATIC)
            pelk_own_sources(pelk_${layer} ${sources})
            pelk_give_shared_code_properties(pelk_${layer})
            target_include_directories(pelk_${layer} PUBLIC "${PELK_PUBLISHED}")
            target_link_libraries(pelk_${layer} PUBLIC ${below})
        else()
            # A layer of headers alone.
            add_library(pelk_${layer} INTERFACE)
            target_include_directories(pelk_${layer} INTERFACE "${PELK_PUBLISHED}")
            target_link_libraries(pelk_${layer} INTERFACE ${below})
        endif()
        set(below pelk_${layer})
    endforeach()
endfunction()

# pelk_publish_top(): the tests' and the tools' own folders, in an include folder
# of their own (layers/top), for what is built on the layers (a test sees its
# own support headers and the layer it links, nothing else).
function(pelk_publish_top)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" tests/*.h tools/*.h)
    pelk_publish_headers(top ${files})
    add_library(pelk_top_headers INTERFACE)
    target_include_directories(pelk_top_headers INTERFACE "${PELK_PUBLISHED}")
endfunction()

# pelk_add_layer_checks(<check script>): that the build enforces the layers.
#  - Includes: for each layer and each layer above it, a one-line source in
#    which the lower layer includes a header of the higher one, compiled as the
#    lower layer's sources are (a target outside `all`), and one in which it
#    includes a header of its own and of the layer below; the test
#    layer_includes builds each and expects the first to fail with the missing
#    header and the second to build.
#  - Links: each layer's library linked whole into a program of its own with
#    nothing above it, in every build: a layer that calls up fails to link.
function(pelk_add_layer_checks script)
    set(fixtures "${PROJECT_BINARY_DIR}/layer-checks")
    set(cases "")
    set(previous_header "")
    list(LENGTH PELK_LAYERS count)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        list(GET PELK_LAYERS ${index} layer)
        set(library pelk_${layer})
        if(layer STREQUAL "shell")
            set(library pelk_shell)
        endif()
        pelk_layer_files(${layer} h headers)
        list(GET headers 0 header)

        # What the layer may include: a header of its own, and the one below's.
        if(header)
            set(source "${fixtures}/${layer}_includes_its_own.cpp")
            set(text "#include \"${header}\"\n")
            if(previous_header)
                string(APPEND text "#include \"${previous_header}\"\n")
            endif()
            file(CONFIGURE OUTPUT "${source}" CONTENT "${text}")
            add_library(pelk_layer_check_${layer}_own OBJECT EXCLUDE_FROM_ALL "${source}")
            target_link_libraries(pelk_layer_check_${layer}_own PRIVATE ${library})
            list(APPEND cases "pelk_layer_check_${layer}_own:builds:${header}")
            set(previous_header "${header}")
        endif()

        # What it may not: a header of each layer above it.
        math(EXPR above "${index} + 1")
        if(above GREATER last)
            continue()
        endif()
        foreach(upper_index RANGE ${above} ${last})
            list(GET PELK_LAYERS ${upper_index} upper)
            pelk_layer_files(${upper} h upper_headers)
            if(NOT upper_headers)
                continue() # a layer with no headers yet
            endif()
            list(GET upper_headers 0 upper_header)
            set(target pelk_layer_check_${layer}_includes_${upper})
            set(source "${fixtures}/${layer}_includes_${upper}.cpp")
            file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${upper_header}\"\n")
            add_library(${target} OBJECT EXCLUDE_FROM_ALL "${source}")
            target_link_libraries(${target} PRIVATE ${library})
            list(APPEND cases "${target}:fails:${upper_header}")
        endforeach()

        if(NOT layer STREQUAL "shell" AND TARGET ${library})
            get_target_property(type ${library} TYPE)
            if(type STREQUAL "STATIC_LIBRARY")
                add_executable(pelk_layer_links_${layer} "${PROJECT_SOURCE_DIR}/tests/layers/LinksAlone.cpp")
                target_link_libraries(pelk_layer_links_${layer} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
            endif()
        endif()
    endforeach()

    add_test(NAME layer_includes
             COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${PROJECT_BINARY_DIR}" "-DCASES=${cases}" -P "${script}")
    set_tests_properties(layer_includes PROPERTIES LABELS layers)
endfunction()
