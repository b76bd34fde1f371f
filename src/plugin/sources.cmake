# The top of the program: the module's state, the plug-in's start and stop, the
# services run when the host loads the module. The exported functions
# themselves are in exports.cpp, built into the module only.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console_table_slot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plugin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_services.cpp
)
if(WIN32)
    list(APPEND LAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_services_win.cpp)
else()
    list(APPEND LAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_services_posix.cpp)
endif()
