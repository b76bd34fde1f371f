# Sources of src/host, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
)
