# The module code compiled as a kernel build compiles it: no C++ runtime, no
# libstdc++ or libc header (only the compiler's own <stdint.h>, <stddef.h>),
# linked into one relocatable object whose undefined symbols must all be
# services of platform/platform.h. KELVOR_FREESTANDING_TARGET_FLAGS adds a
# target's kernel code-generation flags (cmake/FreestandingMips.cmake).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE KELVOR_CC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(KELVOR_FREESTANDING_FLAGS
    ${KELVOR_FREESTANDING_TARGET_FLAGS}
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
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
  # The target as well as its objects: a Makefile build knows no rule for
  # the objects outside their target's own directory.
  DEPENDS kelvor_freestanding_objs $<TARGET_OBJECTS:kelvor_freestanding_objs>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the freestanding module object")
add_custom_target(kelvor_freestanding ALL DEPENDS ${KELVOR_FREESTANDING_OBJECT})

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
