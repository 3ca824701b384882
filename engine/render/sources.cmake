# Sources of the render module.
list(APPEND ENGINE_SOURCES
  render/RenderQueue.cpp
  render/Texture.cpp
  render/TextureCache.cpp
  render/SoftRaster.cpp
  render/SdlRenderer.cpp
  render/Letterbox.cpp
  render/RenderHelpers.cpp
)
