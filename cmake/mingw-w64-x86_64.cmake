# Cross build for 64-bit Windows with Debian's mingw-w64 compiler, posix thread model (the
# win32 model has no std::thread). Tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELLWICK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TELLWICK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELLWICK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TELLWICK_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; the build machine's /usr/include must not reach a
# Windows build.
set(CMAKE_FIND_ROOT_PATH /usr/${TELLWICK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime DLLs are not on a technician's machine: link them in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TELLWICK_WINE wine)
if(TELLWICK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELLWICK_WINE})
endif()
