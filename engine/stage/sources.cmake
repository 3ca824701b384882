# Sources of the stage module.
list(APPEND ENGINE_SOURCES
  stage/Director.cpp
  stage/Scene.cpp
)
