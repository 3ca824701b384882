# Desktop program sources (the walkthrough driver is its own library, see CMakeLists.txt).
list(APPEND DESKTOP_SOURCES
  DemoScene.cpp
  Monkey.cpp
  main.cpp
)
