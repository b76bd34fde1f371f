# The link driver of a console line and the one exchange with a console.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/link_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/send_to_console.cpp
)
