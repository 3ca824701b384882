# Sources of the ui module.
list(APPEND ENGINE_SOURCES
)
