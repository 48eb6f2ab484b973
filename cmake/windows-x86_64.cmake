# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers (the POSIX thread model, so
# that std::thread and std::mutex work). HALVANTO_WINDOWS_PREFIX names the folder of the Windows
# libraries scripts/windows-toolchain.sh built (Qt, FFmpeg, libmpv, libjpeg-turbo).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")
if(NOT HALVANTO_WINDOWS_PREFIX AND DEFINED ENV{HALVANTO_WINDOWS_PREFIX})
  set(HALVANTO_WINDOWS_PREFIX $ENV{HALVANTO_WINDOWS_PREFIX})
endif()
# Try-compiles see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVANTO_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${HALVANTO_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${HALVANTO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config finds the Windows libraries only.
set(ENV{PKG_CONFIG_LIBDIR} "${HALVANTO_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Programs run at build time (tests, generators) run under Wine.
find_program(HALVANTO_WINE NAMES wine64 wine)
if(HALVANTO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVANTO_WINE})
endif()
