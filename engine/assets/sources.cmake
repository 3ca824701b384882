# Sources of the assets module.
list(APPEND ENGINE_SOURCES
  assets/ActionTimeline.cpp
  assets/ActionTimelineBind.cpp
  assets/ActionTimelinePrepare.cpp
  assets/ChildNameIndex.cpp
  assets/SceneLoader.cpp
  assets/XmlProblem.cpp
)
