# Sources of the base module.
list(APPEND ENGINE_SOURCES
  base/Assert.cpp
  base/Heap.cpp
  base/Json.cpp
  base/Log.cpp
  base/Math.cpp
  base/Utf8.cpp
)
