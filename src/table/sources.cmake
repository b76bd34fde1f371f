# Sources of src/table, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
)
list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/gsm_catalogue.cpp)
