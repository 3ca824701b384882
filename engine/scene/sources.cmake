# Sources of the scene module.
list(APPEND ENGINE_SOURCES
  scene/Director.cpp
  scene/Node.cpp
  scene/Scene.cpp
  scene/Sprite.cpp
)
