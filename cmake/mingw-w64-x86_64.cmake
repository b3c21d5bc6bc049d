# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread and std::mutex). The libraries that Debian has no MinGW
# build of live in a prefix made by scripts/windows-deps, given as
# MC_WINDOWS_PREFIX (cache variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mc_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mc_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mc_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_mc_host}-windres)
set(CMAKE_AR ${_mc_host}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mc_host}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT MC_WINDOWS_PREFIX AND DEFINED ENV{MC_WINDOWS_PREFIX})
  set(MC_WINDOWS_PREFIX $ENV{MC_WINDOWS_PREFIX})
endif()
# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MC_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_mc_host} ${MC_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(MC_WINDOWS_PREFIX)
  # pkg-config sees the prefix's .pc files only, never the machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${MC_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
