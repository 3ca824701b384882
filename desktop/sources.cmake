# Desktop program sources (the walkthrough driver is its own library, see CMakeLists.txt).
list(APPEND DESKTOP_SOURCES
  AssetRoot.cpp
  DemoScene.cpp
  Monkey.cpp
  RunDataDir.cpp
  main.cpp
)
