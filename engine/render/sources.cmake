# Sources of the render module.
list(APPEND ENGINE_SOURCES
  render/RenderQueue.cpp
  render/Texture.cpp
  render/SdlRenderer.cpp
  render/Letterbox.cpp
)
