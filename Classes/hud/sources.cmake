# Sources of Classes/hud.
list(APPEND GAME_SOURCES
  # The in-level HUD: set-up and inventory; menu bar, drawer, tap catcher, hint flag.
  hud/mianSceneui.cpp
  hud/mianSceneuiMenu.cpp
)
