# Sources of src/serial, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
)
