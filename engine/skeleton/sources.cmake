# Sources of the skeleton module.
list(APPEND ENGINE_SOURCES
  skeleton/Skeleton.cpp
)
