# Sources of the gles module.
list(APPEND ENGINE_SOURCES
  gles/GlFunctions.cpp
  gles/GlRenderer.cpp
  gles/EglContext.cpp
)
