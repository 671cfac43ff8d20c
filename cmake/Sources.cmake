# Every module source, for the host libraries and the freestanding object.
file(GLOB KELVOR_UTL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/utl/*.cpp)
file(GLOB KELVOR_MODULE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/core/*.cpp
     ${PROJECT_SOURCE_DIR}/channel/*.cpp
     ${PROJECT_SOURCE_DIR}/vlan_drv/*.cpp)
