# Sources of Classes/menus.
list(APPEND GAME_SOURCES
)
