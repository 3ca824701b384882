# Sources of the io module.
list(APPEND ENGINE_SOURCES
  io/AtlasContainer.cpp
  io/FileUtils.cpp
  io/XmlLimits.cpp
  io/ImageCodec.cpp
)
