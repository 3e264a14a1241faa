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
