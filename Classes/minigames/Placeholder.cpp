// Stand-in until the mini-game layer is built: shows nothing, keeps the calls
// of the room runtime working, and says so in the log.
#include "engine/base/Log.h"
#include "minigames/gamexiao.h"

using namespace engine;

Ref<gamexiao> gamexiao::create(int level, const std::string& name) {
    Ref<gamexiao> g(new gamexiao());
    if (!g->init(level, name)) return nullptr;
    return g;
}

bool gamexiao::init(int level, const std::string& name) {
    if (!Layer::init()) return false;
    logLine(LogLevel::Info, "tenrooms", "mini-game '%s' of level %d has no layer yet",
            name.c_str(), level);
    return true;
}

gamexiao::~gamexiao() = default;

void gamexiao::setnodetouchsp(const std::string&) {}

const std::vector<Node*>& gamexiao::getnodetouchsp() const {
    static const std::vector<Node*> none;
    return none;
}

void gamexiao::gmListener() {}

void gamexiao::stopgmListener() {}
