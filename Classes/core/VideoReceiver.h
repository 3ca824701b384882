// What receives the end of a rewarded video: the pop-up that started it
// (Popinterface implements this). The bridge only borrows the receiver; the
// pop-up calls ControllerBridage::forgetVideoReceiver when it goes away.
//
// Depends on: nothing.
#pragma once

struct VideoReceiver {
    // The host's verdict: true when the video was watched to the end.
    virtual void onRestoreFinished(bool watched) = 0;

protected:
    ~VideoReceiver() = default;
};
