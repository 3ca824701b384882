# Sources of Classes/level.
list(APPEND GAME_SOURCES
)
