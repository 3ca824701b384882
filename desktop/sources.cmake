# Desktop program sources.
list(APPEND DESKTOP_SOURCES
  DemoScene.cpp
  PlayScript.cpp
  main.cpp
)
