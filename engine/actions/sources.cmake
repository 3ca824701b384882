# Sources of the actions module.
list(APPEND ENGINE_SOURCES
)
