# The target's ISA: 32-bit little-endian MIPS32 release 2 (Debian's
# mipsel-linux-gnu cross compilers), tests under qemu-mipsel.
set(KELVOR_CROSS_TRIPLE mipsel-linux-gnu)
set(KELVOR_CROSS_ENDIAN -EL)
set(KELVOR_CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/mips-common.cmake)
