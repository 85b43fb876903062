# Shared part of the mingw-w64 toolchains. The including file sets LATTIX_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR. The -posix compilers: the default win32 thread model has no std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${LATTIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LATTIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LATTIX_MINGW_TRIPLE}-windres)

# The Windows dependencies built by scripts/setup-windows.
if(NOT DEFINED LATTIX_WINDOWS_DEPS)
  if(DEFINED ENV{LATTIX_WINDOWS_CACHE})
    set(LATTIX_WINDOWS_DEPS $ENV{LATTIX_WINDOWS_CACHE}/${LATTIX_MINGW_TRIPLE})
  else()
    set(LATTIX_WINDOWS_DEPS $ENV{HOME}/.cache/lattix-windows/${LATTIX_MINGW_TRIPLE})
  endif()
endif()
set(LATTIX_WINDOWS_DEPS ${LATTIX_WINDOWS_DEPS} CACHE PATH "Windows dependencies (scripts/setup-windows)")

set(CMAKE_FIND_ROOT_PATH /usr/${LATTIX_MINGW_TRIPLE} ${LATTIX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(OPENSSL_ROOT_DIR ${LATTIX_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_INCLUDE_DIR ${LATTIX_WINDOWS_DEPS}/boost-include)
set(GTest_DIR ${LATTIX_WINDOWS_DEPS}/lib/cmake/GTest)
set(ENV{PKG_CONFIG_LIBDIR} ${LATTIX_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# One file per program: the runtime libraries are linked in, so nothing has to sit beside them.
# A DLL keeps the static libraries' symbols to itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
