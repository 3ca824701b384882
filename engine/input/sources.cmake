# Sources of the input module.
list(APPEND ENGINE_SOURCES
  input/EventDispatcher.cpp
)
