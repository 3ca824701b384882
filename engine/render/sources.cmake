# Sources of the render module.
list(APPEND ENGINE_SOURCES
)
