# Sources of the input module.
list(APPEND ENGINE_SOURCES
)
