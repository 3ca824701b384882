# Sources of the time module.
list(APPEND ENGINE_SOURCES
  time/Scheduler.cpp
)
