# Sources of src/console, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
)
