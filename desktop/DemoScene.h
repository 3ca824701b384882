// The engine demo: a scene file under res/ that puts every engine piece on
// screen, brought to life with a few actions.
#pragma once

#include "engine/stage/Scene.h"

engine::Ref<engine::Scene> createDemoScene();
