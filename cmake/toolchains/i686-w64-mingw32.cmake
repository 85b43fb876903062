# Windows x86 (32-bit), cross-compiled with mingw-w64; built and linked, never run here.
set(LATTIX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
