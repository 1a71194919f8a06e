# Cross-compiling for x86_64 Windows with Debian's MinGW-w64 (the presets build-win64, build-bench-win64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
