# Cross-compiling for i686 Windows with Debian's MinGW-w64 (the preset build-win32).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
