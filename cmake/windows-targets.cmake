# The Windows build (cmake/windows-x86_64.cmake; scripts/build-windows.sh): the self-playing stub,
# Runshell-windows.dat, from the same core, media, player and stub sources as the Linux programs,
# on platform/windows. Everything is linked statically against the libraries of
# scripts/windows-toolchain.sh, so the program needs nothing but Windows' own DLLs.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(MPV REQUIRED mpv)
set(CMAKE_AUTOMOC ON)
# One file with nothing beside it: the C and C++ runtimes and the threads go inside.
# Nothing exported (the libraries linked in may mark their functions for a DLL of their own), and
# nothing kept that is not used.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols -Wl,--gc-sections)
# The libraries are built with the stack protector (its runtime, libssp, is linked in with it).
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
# Windows 10 and later.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

set(src ${CMAKE_SOURCE_DIR})
add_library(hvplatformbase STATIC ${src}/platform/readfile.cpp ${src}/platform/windows/readfile.cpp
  ${src}/platform/windows/lockedpages.cpp ${src}/platform/windows/filecommit.cpp)
target_include_directories(hvplatformbase PUBLIC ${src})
target_link_libraries(hvplatformbase PUBLIC Qt6::Core advapi32)

add_library(hvplatform STATIC ${src}/platform/windows/commandline.cpp ${src}/platform/windows/sharedlibrary.cpp
  ${src}/platform/windows/osrandom.cpp ${src}/platform/commandline.h)
target_link_libraries(hvplatform PUBLIC hvplatformbase Qt6::Core shell32 bcrypt)

add_library(hvsessionlock STATIC ${src}/platform/windows/sessionlock.cpp ${src}/platform/sessionlock.h)
target_include_directories(hvsessionlock PUBLIC ${src})
target_link_libraries(hvsessionlock PUBLIC Qt6::Core wtsapi32 user32)

# The parts of the core the stub uses; the rest (the wipe, the Movie Bin's lists and the safe
# output files) comes with the Windows desktop program.
set(core_sources aesctr.cpp aesctr_aesni.cpp aesctr_vaes.cpp chunkwriter.cpp container.cpp cp1252.cpp crc.cpp
  cryptfile.cpp filesource.cpp paths.cpp prng.cpp securemem.cpp sha256.cpp versioninfo.cpp)
list(TRANSFORM core_sources PREPEND ${src}/core/)
add_library(hvcore STATIC ${core_sources})
target_include_directories(hvcore PUBLIC ${src})
target_link_libraries(hvcore PUBLIC hvplatformbase Qt6::Core Threads::Threads)

add_library(hvmedia STATIC ${src}/media/mmio.cpp ${src}/media/mpvapi.cpp ${src}/media/mpvstream.cpp
  ${src}/media/mediaplayer.cpp ${src}/media/videoview.cpp)
target_include_directories(hvmedia PUBLIC ${src} PRIVATE ${MPV_STATIC_INCLUDE_DIRS})
target_compile_definitions(hvmedia PRIVATE HALVANTO_MPV_LINKED)
target_link_directories(hvmedia PUBLIC ${MPV_STATIC_LIBRARY_DIRS})
target_link_libraries(hvmedia PUBLIC hvcore Qt6::Gui Qt6::Widgets PRIVATE hvplatform ${MPV_STATIC_LIBRARIES})

add_library(hvprompt STATIC ${src}/dialogs/qtprompt.cpp ${src}/dialogs/decrypt.cpp)
target_link_libraries(hvprompt PUBLIC hvcore Qt6::Widgets)

file(GLOB player_sources CONFIGURE_DEPENDS ${src}/player/*.cpp)
add_library(hvplayer STATIC ${player_sources})
target_link_libraries(hvplayer PUBLIC hvcore hvmedia Qt6::Widgets)

add_library(hvstub STATIC ${src}/stub/exemain.cpp)
target_link_libraries(hvstub PUBLIC hvcore hvplatform Qt6::Core)

add_executable(Runshell WIN32 ${src}/stub/main.cpp ${src}/stub/runshell.rc)
target_link_libraries(Runshell PRIVATE hvstub hvprompt hvplayer hvsessionlock)
qt_import_plugins(Runshell INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin)
# The C runtime calls main() itself, also in a windowed program: Qt's WinMain, which would call a
# main renamed to qMain, is left out, so that no other main (libmpv carries one of mpv's own)
# is taken from a library instead.
set_target_properties(Runshell PROPERTIES qt_no_entrypoint TRUE)
# Runshell-windows.dat: the program without its symbols, as the Linux programs' folder carries it.
add_custom_command(TARGET Runshell POST_BUILD
  COMMAND ${CMAKE_STRIP} --strip-all -o $<TARGET_FILE_DIR:Runshell>/Runshell-windows.dat $<TARGET_FILE:Runshell>
  VERBATIM)

# The tests' reader of containers (tests/e2e/test_runshell_wine.py runs it under Wine): reads a
# movie through the mmio layer and the decrypting procedure, as the player does.
add_executable(hvxread ${src}/tests/windows/hvxread.cpp)
target_link_libraries(hvxread PRIVATE hvplayer)
