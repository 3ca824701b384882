# Sources of Classes/app.
list(APPEND GAME_SOURCES
)
