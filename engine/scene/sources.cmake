# Sources of the scene module.
list(APPEND ENGINE_SOURCES
  scene/Node.cpp
  scene/Sprite.cpp
  scene/SpriteFrameCache.cpp
)
