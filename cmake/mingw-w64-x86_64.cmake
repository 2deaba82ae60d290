# Cross-building for 64-bit Windows with Debian's MinGW-w64 toolchain (POSIX
# threads). The dependencies are looked for in TALLEVO_WINDOWS_PREFIX only,
# where scripts/build-windows.sh installs their static builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(TALLEVO_WINDOWS_PREFIX "" CACHE PATH "Install prefix of the Windows builds of the dependencies")
# The checks' own projects read this file again, in the same process.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALLEVO_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TALLEVO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(TALLEVO_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${TALLEVO_WINDOWS_PREFIX}/lib/pkgconfig")
  unset(ENV{PKG_CONFIG_PATH})
endif()

# One executable with nothing to hunt for: the C and C++ runtimes and the
# threads library linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
