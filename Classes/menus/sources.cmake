# Sources of Classes/menus.
list(APPEND GAME_SOURCES
  # The start screen: set-up and touches; the language detection, artwork and list.
  menus/StartLayer.cpp
  menus/StartLayerLanguage.cpp
  # The level select.
  menus/xuanG.cpp
)
