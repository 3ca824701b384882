# Sources of the io module.
list(APPEND ENGINE_SOURCES
  io/AtlasContainer.cpp
  io/FileUtils.cpp
  io/XmlLimits.cpp
  io/ImageCodec.cpp
)

# Every PNG that is not one of the game's own plain files is decoded by libpng's
# simplified API.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
list(APPEND ENGINE_DEPS_io PRIVATE PkgConfig::LIBPNG)
