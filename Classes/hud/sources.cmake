# Sources of Classes/hud.
list(APPEND GAME_SOURCES
)
