# The freestanding module object for the target CPU, with the code-generation
# flags of the MIPS kernel build (Debian 12's 4kc-malta flavour, gcc 12): its
# undefined symbols must all be platform services or helpers that the MIPS
# kernel exports. The kernel exports no 64-bit division helpers (__udivdi3,
# __umoddi3, ...), so the allowlist has none.

# The flags of a module object in Debian 12's 4kc-malta kernel build (its
# make V=1, linux-headers-6.1.0-*-4kc-malta), less warnings and -std=gnu11.
# This build has no kernel headers to ask (the kernel test builds the real
# module against them, with the kernel's own flags); each group names the
# kernel Makefile line that adds it, so a new kernel is checked line by line.

# CONFIG_INIT_STACK_ALL_ZERO, which the kernel offers only where the compiler
# has the flag (GCC 12 on; the benchmarks count GCC 11 too).
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-ftrivial-auto-var-init=zero KELVOR_CC_AUTO_VAR_INIT_ZERO)
set(auto_var_init "")
if(KELVOR_CC_AUTO_VAR_INIT_ZERO)
  set(auto_var_init -ftrivial-auto-var-init=zero)
endif()
set(KELVOR_FREESTANDING_TARGET_FLAGS
    # Makefile, KBUILD_CFLAGS for every architecture; -O2 is
    # CONFIG_CC_OPTIMIZE_FOR_PERFORMANCE, -pg CC_FLAGS_FTRACE (the _mcount
    # hook), the stack protector CONFIG_STACKPROTECTOR_STRONG.
    -fno-strict-aliasing -fno-common -fshort-wchar -fno-PIE -fno-stack-check
    -fno-delete-null-pointer-checks -O2 -fno-allow-store-data-races -fstack-protector-strong
    ${auto_var_init} -fno-stack-clash-protection -pg -fno-strict-overflow
    -fconserve-stack -fno-builtin-wcslen
    # arch/mips/Makefile cflags-y: ftrace's return address, the o32 ABI
    # without PIC or small data (-G 0), soft float, the byte order,
    # CONFIG_CPU_MIPS32_R2's -march and --trap.
    -mmcount-ra-address -mno-check-zero-division -mabi=32 -G 0 -mno-abicalls -fno-pic -pipe
    -msoft-float -Wa,-msoft-float ${KELVOR_CROSS_ENDIAN} -Wa,-mno-fix-loongson3-llsc
    -march=mips32r2 -Wa,--trap
    # arch/mips/Makefile KBUILD_CFLAGS_MODULE: modules live far from the
    # kernel image, so insmod fails on relocation overflow without it.
    -mlong-calls)
include(${CMAKE_CURRENT_LIST_DIR}/Freestanding.cmake)
set(KELVOR_FREESTANDING_CHECK_ARGS -a mips -k 6.1)

if(BUILD_TESTING)
  add_test(NAME ${KELVOR_TEST_PREFIX}freestanding.mips_code_model
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/freestanding/check-mips.sh
                   ${KELVOR_FREESTANDING_OBJECT})
endif()
