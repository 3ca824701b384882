// xuanG: the level select, an overlay the start screen's start button puts on
// top of itself. One level at a time: its picture, its number, a lock cover
// while the level is locked ("lv%d" false or absent), arrows to page through
// the ten levels and a close button. Tapping an unlocked picture replaces the
// running scene with that level's scene. The store is only read.
//
// Depends on: core (AudioHandler, GameKeys), level (GameScene::scene), engine
// scene, ui (LabelAtlas), assets, storage. Main thread only.
#pragma once

#include "engine/actions/Action.h"
#include "engine/input/Touch.h"
#include "engine/stage/Scene.h"
#include "engine/ui/LabelAtlas.h"

class xuanG : public engine::Layer {
public:
    // Null only when the overlay cannot be built (the reason is logged).
    static engine::Ref<xuanG> create();

    ~xuanG() override;
    bool init() override;
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);

    // For tests and the headless driver.
    int getPage() const { return page_; }
    engine::Node* getRootNode() const { return rootNode_; }
    engine::Node* getLockCover() const { return lockCover_; }
    engine::LabelAtlas* getPageLabel() const { return pageLabel_; }

protected:
    xuanG() = default;

private:
    // Picture, number and lock of the current page.
    void showPage();
    // "xuangui" -> name, logged when missing.
    engine::Node* panelChild(const char* name) const;

    // Held so touch ended can stop it even after it left the action manager.
    engine::Ref<engine::Action> pressAction_;
    engine::Node* rootNode_ = nullptr;
    engine::Node* lockCover_ = nullptr;
    engine::LabelAtlas* pageLabel_ = nullptr;
    engine::Ref<engine::EventListenerTouchOneByOne> listener_;
    int page_ = 1;
};
