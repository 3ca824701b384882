// Stand-ins until the dialogue layer and the code lock are built: the room
// runtime can already make its calls, and a log line says what was skipped.
#include "dialogue/Gameduihua.h"
#include "dialogue/Inputrd.h"
#include "engine/base/Log.h"

using namespace engine;

Ref<Gameduihua> Gameduihua::create(int level, int index) {
    Ref<Gameduihua> d(new Gameduihua());
    if (!d->init(level, index)) return nullptr;
    return d;
}

bool Gameduihua::init(int level, int index) {
    if (!Layer::init()) return false;
    logLine(LogLevel::Info, "tenrooms", "dialogue %d of level %d skipped (no dialogue layer yet)",
            index, level);
    // Nothing to show: leave at once so the room stays playable.
    scheduleOnce([this](float) { removeFromParentAndCleanup(true); }, 0, "close");
    return true;
}

Gameduihua::~Gameduihua() = default;

Ref<Inputrd> Inputrd::create(int level) {
    Ref<Inputrd> d(new Inputrd());
    if (!d->init(level)) return nullptr;
    return d;
}

bool Inputrd::init(int level) {
    if (!Layer::init()) return false;
    logLine(LogLevel::Info, "tenrooms", "code lock of level %d has no keypad yet", level);
    return true;
}

Inputrd::~Inputrd() = default;

void Inputrd::setdmainnode(Node*) {}
