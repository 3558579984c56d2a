# Cross-compiling for 64-bit Windows with Debian's mingw-w64.
# The posix flavour of the compilers is used: its C++ runtime has std::thread,
# std::mutex and thread_local, which the win32 flavour of GCC 12 lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARNELX_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${VARNELX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNELX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${VARNELX_MINGW_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${VARNELX_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${VARNELX_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries built for the target (libxml2, PCRE2, cmake/windows-deps.sh) live below
# $VARNELX_WINDOWS_DEPS, by default build-windows/deps/prefix; pkg-config looks only there.
if(DEFINED ENV{VARNELX_WINDOWS_DEPS})
  set(VARNELX_WINDOWS_DEPS "$ENV{VARNELX_WINDOWS_DEPS}")
else()
  get_filename_component(VARNELX_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix" ABSOLUTE)
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${VARNELX_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH /usr/${VARNELX_MINGW_TRIPLET} "${VARNELX_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Hardening as Debian's build flags give it on Linux, in the form the PE toolchain
# knows: stack protector, fortified libc calls, format checks, ASLR (high entropy)
# and DEP.
set(VARNELX_HARDEN_C "-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security")
set(CMAKE_C_FLAGS_INIT   "${VARNELX_HARDEN_C}")
set(CMAKE_CXX_FLAGS_INIT "${VARNELX_HARDEN_C}")
# The C++ runtime, libgcc, winpthread and libssp are linked statically: the binaries need
# nothing but the system DLLs.
set(VARNELX_WIN_LINK "-static -static-libgcc -static-libstdc++ -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va -fstack-protector-strong")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${VARNELX_WIN_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VARNELX_WIN_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VARNELX_WIN_LINK}")
