# The module code compiled for the target CPU with the code-generation flags
# of the MIPS kernel build (Debian 12's 4kc-malta flavour, gcc 12): linked
# into one relocatable object whose undefined symbols must all be platform
# services or helpers that the MIPS kernel exports. The kernel exports no 64-bit
# division helpers (__udivdi3, __umoddi3, ...), so the allowlist has none.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE KELVOR_CC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# Code generation as in the kernel's own module build for 32-bit MIPS (its
# make V=1, Debian 12 4kc-malta headers, less warnings and -std=gnu11).
# Modules live far from the kernel image: -mlong-calls, or insmod fails on
# relocation overflow. -pg is the kernel's ftrace hook (an _mcount call).
set(KELVOR_MIPS_KERNEL_FLAGS
    -fno-strict-aliasing -fno-common -fshort-wchar -fno-PIE
    -mmcount-ra-address -mno-check-zero-division -mabi=32 -G 0 -mno-abicalls -fno-pic
    -pipe -msoft-float -Wa,-msoft-float -ffreestanding ${KELVOR_CROSS_ENDIAN} -fno-stack-check
    -Wa,-mno-fix-loongson3-llsc -march=mips32r2 -Wa,--trap
    -fno-asynchronous-unwind-tables -fno-delete-null-pointer-checks -O2
    -fno-allow-store-data-races -fstack-protector-strong -ftrivial-auto-var-init=zero
    -fno-stack-clash-protection -pg -fno-strict-overflow -fconserve-stack
    -fno-builtin-wcslen -mlong-calls)
set(KELVOR_FREESTANDING_FLAGS
    ${KELVOR_MIPS_KERNEL_FLAGS}
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -nostdinc -nostdinc++ -isystem ${KELVOR_CC_INCLUDE})

add_library(kelvor_freestanding_objs OBJECT ${KELVOR_MODULE_SOURCES} ${KELVOR_UTL_SOURCES})
target_include_directories(kelvor_freestanding_objs PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(kelvor_freestanding_objs PRIVATE ${KELVOR_FREESTANDING_FLAGS})

set(KELVOR_FREESTANDING_OBJECT ${CMAKE_BINARY_DIR}/kelvor_freestanding.o)
add_custom_command(
  OUTPUT ${KELVOR_FREESTANDING_OBJECT}
  COMMAND ${CMAKE_LINKER} -r -o ${KELVOR_FREESTANDING_OBJECT}
          $<TARGET_OBJECTS:kelvor_freestanding_objs>
  DEPENDS $<TARGET_OBJECTS:kelvor_freestanding_objs>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the freestanding module object for MIPS")
add_custom_target(kelvor_freestanding ALL DEPENDS ${KELVOR_FREESTANDING_OBJECT})
set(KELVOR_FREESTANDING_ALLOWLIST ${PROJECT_SOURCE_DIR}/tests/freestanding/allowlist-mips.txt)

# Code size of each unit for the benchmark report: `cmake --build DIR
# --target kelvor_freestanding_size`, or scripts/freestanding-size on the
# objects listed in kelvor_freestanding_units.txt.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kelvor_freestanding_units.txt
     CONTENT "$<JOIN:$<TARGET_OBJECTS:kelvor_freestanding_objs>,\n>\n")
add_custom_target(kelvor_freestanding_size
  COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/freestanding-size
          $<TARGET_OBJECTS:kelvor_freestanding_objs> ${KELVOR_FREESTANDING_OBJECT}
  DEPENDS kelvor_freestanding
  COMMAND_EXPAND_LISTS VERBATIM)

if(BUILD_TESTING)
  add_test(NAME ${KELVOR_TEST_PREFIX}freestanding.mips_code_model
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/freestanding/check-mips.sh
                   ${KELVOR_FREESTANDING_OBJECT})
endif()
