# Sources of src/table, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
)
