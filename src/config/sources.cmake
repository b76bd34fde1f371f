# Sources of src/config, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
)
