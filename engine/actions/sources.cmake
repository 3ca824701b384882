# Sources of the actions module.
list(APPEND ENGINE_SOURCES
  actions/Action.cpp
  actions/ActionManager.cpp
)
