# Game tests, one executable per subsystem.
include(${CMAKE_CURRENT_SOURCE_DIR}/game/bridge.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/app.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/levelxml.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/startup.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/hud.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gamescene.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/dialogue.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/menus.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/minigame.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/popup.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/killsave.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/hostile.cmake)

# The game's folders include only downwards, in the order Classes/CMakeLists.txt lists.
add_test(NAME game_folder_order
         COMMAND ${CMAKE_COMMAND} -DCLASSES=${PROJECT_SOURCE_DIR}/Classes
                 "-DFOLDERS=${GAME_FOLDERS}" -P ${CMAKE_CURRENT_LIST_DIR}/folder_order.cmake)
