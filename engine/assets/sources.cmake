# Sources of the assets module.
list(APPEND ENGINE_SOURCES
  assets/ActionTimeline.cpp
  assets/SceneLoader.cpp
  assets/XmlProblem.cpp
)
