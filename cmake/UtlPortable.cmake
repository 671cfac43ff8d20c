# kelvor_utl_portable: the portable files that the MIPS tier replaces, built
# once more for the tier tests, with every global symbol they define renamed
# portable_NAME (tests/utl/portable.h declares them), so that a test links
# both tiers and compares them.
if(NOT KELVOR_UTL_PORTABLE_SOURCES)
  return()
endif()
add_library(kelvor_utl_portable_objs OBJECT ${KELVOR_UTL_PORTABLE_SOURCES})
target_include_directories(kelvor_utl_portable_objs PRIVATE ${PROJECT_SOURCE_DIR})

set(object ${CMAKE_BINARY_DIR}/kelvor_utl_portable.o)
add_custom_command(
  OUTPUT ${object}
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/portable-symbols.sh ${CMAKE_LINKER} ${CMAKE_NM}
          ${CMAKE_OBJCOPY} ${object} $<TARGET_OBJECTS:kelvor_utl_portable_objs>
  DEPENDS kelvor_utl_portable_objs $<TARGET_OBJECTS:kelvor_utl_portable_objs>
          ${PROJECT_SOURCE_DIR}/cmake/portable-symbols.sh
  COMMAND_EXPAND_LISTS
  COMMENT "Renaming the portable tier's symbols")
add_library(kelvor_utl_portable STATIC ${object})
set_target_properties(kelvor_utl_portable PROPERTIES LINKER_LANGUAGE CXX)
