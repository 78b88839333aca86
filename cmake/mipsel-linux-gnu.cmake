# The console's processor: 32-bit little-endian MIPS, with Debian's cross compiler. The libraries
# come from the sysroot scripts/setup --cross unpacks; the programs built run on this machine
# under qemu's user-mode emulator, with the cross compiler's C library.
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

if(DEFINED ENV{HANDCPC_MIPSEL_SYSROOT})
  set(HANDCPC_MIPSEL_SYSROOT $ENV{HANDCPC_MIPSEL_SYSROOT})
else()
  set(HANDCPC_MIPSEL_SYSROOT /opt/handcpc-mipsel)
endif()
set(HANDCPC_CROSS_LIBC /usr/mipsel-linux-gnu)

set(CMAKE_FIND_ROOT_PATH ${HANDCPC_CROSS_LIBC} ${HANDCPC_MIPSEL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and puts their paths inside it.
set(ENV{PKG_CONFIG_LIBDIR} "${HANDCPC_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu/pkgconfig:${HANDCPC_MIPSEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${HANDCPC_MIPSEL_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

# The libraries' own dependencies (libpng needs libz, SDL its sound and X libraries) are found at
# link time and at run time in the sysroot.
set(HANDCPC_MIPSEL_LIBRARY_PATH "${HANDCPC_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu:${HANDCPC_MIPSEL_SYSROOT}/lib/mipsel-linux-gnu:${HANDCPC_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu/pulseaudio")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${HANDCPC_MIPSEL_LIBRARY_PATH}")

# How CTest and the test discovery run the programs built: the loader and the C library are the
# cross compiler's (they must be the pair the programs were linked with), the rest the sysroot's.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel -L ${HANDCPC_CROSS_LIBC} -E
    "LD_LIBRARY_PATH=${HANDCPC_CROSS_LIBC}/lib:${HANDCPC_MIPSEL_LIBRARY_PATH}")
