# Sources of src/session, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
)
