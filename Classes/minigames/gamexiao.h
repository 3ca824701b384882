// gamexiao: the mini-game layer of a room. Loads "guanka/xiaogame%d.csb",
// shows the sub-game named like the window it was opened for, and routes
// taps on its nodes to the level script.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Scene.h"

class gamexiao : public engine::Layer {
public:
    static engine::Ref<gamexiao> create(int level, const std::string& name);
    virtual bool init(int level, const std::string& name);
    ~gamexiao() override;
    // Selects the sub-game shown (the child of the scene file's root of that name).
    void setnodetouchsp(const std::string& name);
    // The touchable nodes of the current sub-game ("yunxing" looks targets up here).
    const std::vector<engine::Node*>& getnodetouchsp() const;
    void gmListener();
    void stopgmListener();

protected:
    gamexiao() = default;
    // ... the implementation adds what it needs here.
};
