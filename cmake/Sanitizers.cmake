# PELK_SANITIZE=address  -> ASan + UBSan;  PELK_SANITIZE=thread -> TSan.
set(PELK_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan+UBSan) or 'thread'")

if(PELK_SANITIZE STREQUAL "address")
    # shift-base is left out: the framework's FLAC reader left-shifts negative
    # samples, which every compiler we build with defines as expected.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=shift-base -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(PELK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT PELK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown PELK_SANITIZE value '${PELK_SANITIZE}'")
endif()

# The sanitizers' runtime libraries a sanitizer build links (the exports check
# leaves their symbols out): GCC's shared ones, clang's static ones.
set(PELK_SANITIZER_RUNTIMES "")
set(runtime_names "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(PELK_SANITIZE STREQUAL "address")
        set(runtime_names libclang_rt.asan-x86_64.a libclang_rt.asan_cxx-x86_64.a)
    elseif(PELK_SANITIZE STREQUAL "thread")
        set(runtime_names libclang_rt.tsan-x86_64.a libclang_rt.tsan_cxx-x86_64.a)
    endif()
elseif(PELK_SANITIZE STREQUAL "address")
    set(runtime_names libasan.so libubsan.so)
elseif(PELK_SANITIZE STREQUAL "thread")
    set(runtime_names libtsan.so)
endif()
foreach(runtime_name IN LISTS runtime_names)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_name}
                    OUTPUT_VARIABLE runtime_file OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Given a name it cannot find, the compiler prints the name back.
    if(IS_ABSOLUTE "${runtime_file}" AND EXISTS "${runtime_file}")
        list(APPEND PELK_SANITIZER_RUNTIMES "${runtime_file}")
    endif()
endforeach()
if(NOT PELK_SANITIZE STREQUAL "" AND PELK_SANITIZER_RUNTIMES STREQUAL "")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no runtime library for PELK_SANITIZE=${PELK_SANITIZE}")
endif()

# REAPER's interfaces (its host application, its bitmap, the plug-in's panel
# interface) are held to by their binary layout alone, as COM-style interfaces
# are: each side declares them on its own (PELK in host/ReaperApi.h, REAPER in
# its SDK, the test hosts from REAPER's published facts in
# tests/support/ReaperHostSide.h), so the type information of the other side's
# objects never names the class the caller declared. The undefined-behaviour
# sanitizer's vptr check, which compares exactly that, reports every call
# through such an interface, on REAPER's own objects too. It is left out where
# those calls are made and nowhere else: PELK's side of the panel, and the test
# hosts that call the panel from REAPER's side.
#
# pelk_calls_foreign_interfaces(<target> [<sources...>]): the whole target, or
# those of its sources.
function(pelk_calls_foreign_interfaces target)
    if(NOT PELK_SANITIZE STREQUAL "address")
        return()
    endif()

    if(ARGN)
        set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=vptr)
    else()
        target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
endfunction()
