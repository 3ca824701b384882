# Sources of the input module.
list(APPEND ENGINE_SOURCES
  input/EventDispatcher.cpp
  input/EventListenerTouch.cpp
  input/Touch.cpp
  input/TouchHitTest.cpp
)
