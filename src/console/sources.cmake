# Sources of src/console: the link driver, the event queue and the display sender.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/order_msg.cpp
)
# The console link: frame format and receiver, link driver, display sender.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
)
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lumra_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/send_to_console.cpp
)
