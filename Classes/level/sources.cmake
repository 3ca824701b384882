# Sources of Classes/level.
list(APPEND GAME_SOURCES
  # Change lists: the snapshots items take and matching rules by name.
  level/Myxmlement.cpp
  level/ElementMatch.cpp
  # The level scene: loading and touches, the interpreter, view state, level end.
  level/GameScene.cpp
  level/GameSceneRules.cpp
  level/GameSceneView.cpp
  level/GameSceneEnd.cpp
  # Which names of a script stand for something in the room.
  level/RoomNames.cpp
)
