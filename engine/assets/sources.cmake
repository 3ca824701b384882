# Sources of the assets module.
list(APPEND ENGINE_SOURCES
)
