# Sources of the storage module.
list(APPEND ENGINE_SOURCES
  storage/UserDefault.cpp
)
