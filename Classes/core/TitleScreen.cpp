/*
 * Holds one process-wide factory pointer that install replaces and scene calls; while it is null,
 * scene logs a warning and returns null.
 */
#include "core/TitleScreen.h"

#include "engine/base/Log.h"

namespace titlescreen {

namespace {
SceneFactory g_factory = nullptr;
}  // namespace

void install(SceneFactory factory) { g_factory = factory; }

engine::Ref<engine::Scene> scene() {
    if (!g_factory) {
        ENGINE_WARN("titlescreen: no title screen installed; staying where we are");
        return nullptr;
    }
    return g_factory();
}

}  // namespace titlescreen
