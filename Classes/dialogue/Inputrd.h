// Inputrd: the keypad code lock inside a room. Up to four digits, clear and
// confirm; the right code (or level 10's trap code) renames the room's
// "mima_sp" and runs its rule.
//
// The level runtime opens it for the "tancmima" action and closes it with
// GameScene::dismima (the back arrow, or the lock itself after a right code, through
// RoomHost::closeCodeLock).
// The codes come from the content table (MimaTable.h), read when the lock opens.
// Depends on: engine scene, ui (Button, LabelAtlas, ParticleSystem), assets
// (SceneLoader), core (RoomHost, AudioHandler).
#pragma once

#include <string>

#include "dialogue/MimaTable.h"
#include "engine/input/Touch.h"
#include "engine/stage/Scene.h"
#include "engine/ui/Widget.h"

namespace engine {
class LabelAtlas;
class ParticleSystem;
}  // namespace engine

class RoomHost;

class Inputrd : public engine::Layer {
public:
    static engine::Ref<Inputrd> create(int level);
    using engine::Layer::init;
    virtual bool init(int level);
    ~Inputrd() override;
    // The room's scene root; confirming needs it. Borrowed: the lock lives inside
    // it ("tancly"), so it outlives the lock.
    void setdmainnode(engine::Node* sceneRoot);
    // The room a right code is told to; confirming needs it. Borrowed like the scene root.
    void setRoomHost(RoomHost* room) { room_ = room; }

    // The digit keys' listener.
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);
    // "zhenque_19" (confirm) and "xiaochu" (clear). The sender may be removed
    // (with the whole lock) inside the call.
    void btncallFunc(engine::ui::Widget* sender, engine::ui::Widget::TouchEventType type);

    // For tests and tools.
    int getLevelNumber() const { return levelNumber_; }
    const std::string& getEnteredCode() const { return enteredCode_; }
    bool isErrorEffectRunning() const { return errorEffectRunning_; }
    engine::LabelAtlas* getCodeLabel() const { return codeLabel_; }
    engine::Node* getPanel() const { return moceng_; }
    const mimatable::Codes& getCodes() const { return codes_; }

protected:
    Inputrd() = default;

private:
    void confirm(engine::ui::Widget* sender);
    void showWrongCode(engine::ui::Widget* sender);

    engine::Node* sceneRoot_ = nullptr;
    RoomHost* room_ = nullptr;
    int levelNumber_ = 0;
    bool errorEffectRunning_ = false;
    std::string enteredCode_;
    engine::LabelAtlas* codeLabel_ = nullptr;
    engine::Node* moceng_ = nullptr;
    mimatable::Codes codes_;
};
