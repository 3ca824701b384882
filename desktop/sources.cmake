# Desktop program sources.
list(APPEND DESKTOP_SOURCES
)
