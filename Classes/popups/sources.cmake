# Sources of Classes/popups.
list(APPEND GAME_SOURCES
)
