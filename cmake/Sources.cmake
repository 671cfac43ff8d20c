# Every module source, for the host libraries and the freestanding object.
file(GLOB KELVOR_UTL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/utl/*.cpp)
file(GLOB KELVOR_MODULE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/core/*.cpp
     ${PROJECT_SOURCE_DIR}/channel/*.cpp
     ${PROJECT_SOURCE_DIR}/vlan_drv/*.cpp)

# The MIPS tier: on a MIPS target each utl/mips/NAME.cpp replaces
# utl/NAME.cpp (the same extern "C" functions, tuned for the device).
# KELVOR_UTL_PORTABLE_SOURCES keeps the replaced files for the tier tests.
set(KELVOR_UTL_PORTABLE_SOURCES "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
  file(GLOB tier CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/utl/mips/*.cpp)
  foreach(src IN LISTS tier)
    get_filename_component(name ${src} NAME)
    set(portable ${PROJECT_SOURCE_DIR}/utl/${name})
    if(NOT portable IN_LIST KELVOR_UTL_SOURCES)
      message(FATAL_ERROR "utl/mips/${name}: no utl/${name} to replace")
    endif()
    list(REMOVE_ITEM KELVOR_UTL_SOURCES ${portable})
    list(APPEND KELVOR_UTL_SOURCES ${src})
    list(APPEND KELVOR_UTL_PORTABLE_SOURCES ${portable})
  endforeach()
endif()
