# What the two toolchain files for Windows share (cmake/mingw-x86_64.cmake, cmake/mingw-i686.cmake): each
# sets CMAKE_SYSTEM_PROCESSOR, the processor of Debian's MinGW-w64 target triple, and includes this file.
# NOTE: the -posix thread model: with -win32, GCC 12 has no std::thread and every thread has one id, which
# would silently switch off the binding's check that drops rows sent from other threads.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|i686)$")
  message(FATAL_ERROR "MinGW.cmake: CMAKE_SYSTEM_PROCESSOR is '${CMAKE_SYSTEM_PROCESSOR}', not x86_64 or i686")
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static runtimes: the programs and fixture libraries run under Wine without MinGW's DLLs beside them, and
# the program folder users unpack needs no runtime besides the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Tests run in Wine through our wrapper, which keeps a Wine prefix in the build folder; 32-bit programs need
# Wine's 32-bit loader.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run;wine)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run;wine64)
endif()
