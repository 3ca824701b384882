// HintGate: the hint-allowed flag of the layer a pop-up sits on (the HUD implements
// it), which the hint chain reads and clears. A pop-up reaches its parent only through
// it, so the pop-ups need nothing of the HUD's.
#pragma once

class HintGate {
public:
    // False for a while after a rewarded video was not watched to the end.
    virtual bool getkeydakaitis() const = 0;
    // False holds the hint button back and restarts the wait; true allows it at once.
    virtual void setkeydakaitis(bool allowed) = 0;

protected:
    ~HintGate() = default;
};
