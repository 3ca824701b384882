// TitleScreen: the way back to the title screen for the layers below the menus (the
// pop-up's "main menu"). The menus make the title screen and sit above the rooms, so
// the layers in a room reach it only through this hook; the application installs the
// menus' scene factory at launch (GameApplication).
//
// Depends on: engine stage (Scene), engine base (Log). Main thread.
#pragma once

#include "engine/base/RefCounted.h"
#include "engine/stage/Scene.h"

namespace titlescreen {

using SceneFactory = engine::Ref<engine::Scene> (*)();

// The factory scene() calls from now on; null forgets it.
void install(SceneFactory factory);

// A new title screen scene from the installed factory; null, with one log line, when
// none is installed.
engine::Ref<engine::Scene> scene();

}  // namespace titlescreen
