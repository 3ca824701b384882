# Sources of the scene module.
list(APPEND ENGINE_SOURCES
)
