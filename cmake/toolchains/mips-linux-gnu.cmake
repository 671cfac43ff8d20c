# The target's ISA in the other byte order: 32-bit big-endian MIPS32 release 2
# (Debian's mips-linux-gnu cross compilers), so that byte-order faults show;
# tests under qemu-mips.
set(KELVOR_CROSS_TRIPLE mips-linux-gnu)
set(KELVOR_CROSS_ENDIAN -EB)
set(KELVOR_CROSS_QEMU qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/mips-common.cmake)
