# What both MIPS32r2 toolchain files share. The including file sets
# KELVOR_CROSS_TRIPLE, KELVOR_CROSS_ENDIAN (-EL/-EB) and KELVOR_CROSS_QEMU.
# KELVOR_CROSS_GCC_VERSION picks another of Debian's cross compilers (11:
# mipsel-linux-gnu-g++-11); empty, the default one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(gcc_suffix "")
if(KELVOR_CROSS_GCC_VERSION)
  set(gcc_suffix -${KELVOR_CROSS_GCC_VERSION})
endif()
set(CMAKE_C_COMPILER ${KELVOR_CROSS_TRIPLE}-gcc${gcc_suffix})
set(CMAKE_CXX_COMPILER ${KELVOR_CROSS_TRIPLE}-g++${gcc_suffix})
set(CMAKE_C_FLAGS_INIT "-march=mips32r2 ${KELVOR_CROSS_ENDIAN}")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2 ${KELVOR_CROSS_ENDIAN}")
# 32-bit MIPS has no 64-bit atomic instructions: std::atomic<uint64_t> in
# the host service layer calls libatomic.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT -latomic)

# KELVOR_CROSS_ROOTS: more roots with target libraries and headers, such as
# unpacked Debian packages of the target's architecture.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVOR_CROSS_TRIPLE} ${KELVOR_CROSS_ROOTS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVOR_CROSS_ROOTS KELVOR_CROSS_GCC_VERSION)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files, from the first of those roots that
# has any, and gives their paths inside it (scripts/mipsel-sysroot stages one).
foreach(root IN LISTS KELVOR_CROSS_ROOTS)
  if(IS_DIRECTORY ${root}/usr/lib/${KELVOR_CROSS_TRIPLE}/pkgconfig)
    set(ENV{PKG_CONFIG_LIBDIR} ${root}/usr/lib/${KELVOR_CROSS_TRIPLE}/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
    break()
  endif()
endforeach()

# Test programs run under qemu-user with the cross sysroot as their root for
# the loader and shared libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVOR_CROSS_QEMU};-L;/usr/${KELVOR_CROSS_TRIPLE})
