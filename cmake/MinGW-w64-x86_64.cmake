# Windows x86-64 from Linux with Debian's MinGW-w64 toolchain (posix-thread g++).
# JUCE's CMake package and its juceaide are the build machine's own; libraries
# and headers come from the MinGW sysroot and from PELK_WINDOWS_DEPS, where
# tools/build-windows.sh installs the image libraries it cross-builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELK_MINGW_TRIPLE})
if(DEFINED PELK_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH "${PELK_WINDOWS_DEPS}")
endif()

# Debian keeps JUCE's CMake package under the build machine's multiarch folder,
# which a search for Windows libraries would not look in.
file(GLOB PELK_BUILD_MACHINE_CMAKE_DIRS /usr/lib/*-linux-gnu/cmake)
list(APPEND CMAKE_PREFIX_PATH ${PELK_BUILD_MACHINE_CMAKE_DIRS})

# Programs (juceaide, ninja) run here; libraries and headers are the target's.
# Packages may be either: JUCE's is the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Try-compiles (JUCE's architecture probe among them) see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELK_WINDOWS_DEPS)
