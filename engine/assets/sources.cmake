# Sources of the assets module.
list(APPEND ENGINE_SOURCES
  assets/AtlasContainer.cpp
  assets/FileUtils.cpp
  assets/XmlLimits.cpp
  assets/ImageCodec.cpp
  assets/SpriteFrameCache.cpp
  assets/TextureCache.cpp
  assets/ActionTimeline.cpp
  assets/SceneLoader.cpp
  assets/XmlProblem.cpp
)
