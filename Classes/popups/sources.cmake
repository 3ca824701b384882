# Sources of Classes/popups.
list(APPEND GAME_SOURCES
  # The in-level pop-up: set-up, kinds, touch handlers; the hint chain and page.
  popups/Popinterface.cpp
  popups/PopinterfaceHint.cpp
)
