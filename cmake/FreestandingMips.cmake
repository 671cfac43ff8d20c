# The freestanding module object for the target CPU, with the code-generation
# flags of the MIPS kernel build (Debian 12's 4kc-malta flavour, gcc 12): its
# undefined symbols must all be platform services or helpers that the MIPS
# kernel exports. The kernel exports no 64-bit division helpers (__udivdi3,
# __umoddi3, ...), so the allowlist has none.

# As in the kernel's own module build for 32-bit MIPS (its make V=1, less
# warnings and -std=gnu11). Modules live far from the kernel image:
# -mlong-calls, or insmod fails on relocation overflow. -pg is the kernel's
# ftrace hook (an _mcount call).
set(KELVOR_FREESTANDING_TARGET_FLAGS
    -fno-strict-aliasing -fno-common -fshort-wchar -fno-PIE
    -mmcount-ra-address -mno-check-zero-division -mabi=32 -G 0 -mno-abicalls -fno-pic
    -pipe -msoft-float -Wa,-msoft-float ${KELVOR_CROSS_ENDIAN} -fno-stack-check
    -Wa,-mno-fix-loongson3-llsc -march=mips32r2 -Wa,--trap
    -fno-delete-null-pointer-checks -O2
    -fno-allow-store-data-races -fstack-protector-strong -ftrivial-auto-var-init=zero
    -fno-stack-clash-protection -pg -fno-strict-overflow -fconserve-stack
    -fno-builtin-wcslen -mlong-calls)
include(${CMAKE_CURRENT_LIST_DIR}/Freestanding.cmake)
set(KELVOR_FREESTANDING_CHECK_ARGS -a mips -k 6.1)

if(BUILD_TESTING)
  add_test(NAME ${KELVOR_TEST_PREFIX}freestanding.mips_code_model
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/freestanding/check-mips.sh
                   ${KELVOR_FREESTANDING_OBJECT})
endif()
