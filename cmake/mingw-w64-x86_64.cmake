# Cross-compiling for 64-bit Windows with mingw-w64 (Debian's
# g++-mingw-w64-x86-64). The C and C++ run-time libraries are linked
# statically, so qel.exe needs nothing beside kernel32 and user32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QEL_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model flavour when installed: its libstdc++ has
# std::thread and friends, which GoogleTest wants.
find_program(CMAKE_C_COMPILER NAMES ${QEL_MINGW_PREFIX}-gcc-posix ${QEL_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${QEL_MINGW_PREFIX}-g++-posix ${QEL_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${QEL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine when tests or discovery need them.
find_program(QEL_WINE NAMES wine64 wine)
if(QEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_WINE})
endif()
