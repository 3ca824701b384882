# Game tests, one executable per subsystem.
include(${CMAKE_CURRENT_SOURCE_DIR}/game/bridge.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/app.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/levelxml.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/startup.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/hud.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gamescene.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/dialogue.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/menus.cmake)
