// The game's side of the host activity for ads, the rewarded video, sharing
// and links. Every call looks its host method up at the moment of the call; a
// missing method writes its log line and the call falls back (no ad, false, the
// built-in link). The end of a rewarded video comes back through the native
// call-back showVediofinish, which this file exports for the host class.
//
// Depends on: engine platform (HostCall), core (HostMethod, LinkSettings, VideoReceiver).
// Main thread.
#pragma once

#include <string>

#include "core/VideoReceiver.h"

// The pop-up that last started a rewarded video (not owned; empty at start).
extern VideoReceiver* and_Gametanc;

class ControllerBridage {
public:
    // The single instance, made on first use; it lives until the process ends.
    static ControllerBridage* getInstance();

    void showAd();                // "bannerShow": show the banner ad
    void hideAd();                // "bannerHide": hide it
    void showinterstitial();      // "showIntstart": show an interstitial ad
    void requestRewardedVideo();  // "loadRewardedVideoAd": start loading a video
    bool isVideoReady();          // "isVideoReady": a video can play now (false if missing)

    // "showVideo": plays the rewarded video for `pop`. Only when the host has the
    // method, and after it returns, the pop-up is recorded as the receiver of
    // the result (Popinterface is such a pop-up).
    void showVideo(VideoReceiver* pop) { showVideo(pop, pop); }
    // The same with the receiver given apart (tests use a bare receiver).
    void showVideo(VideoReceiver* pop, VideoReceiver* receiver);

    void fengxiang();  // "fengxiang": open the host's share sheet

    // "mygameurl": the link of a kind ("gamereview" or "moreurl"); starts as the
    // built-in default of the kind and is replaced by the host's answer.
    std::string geturl(const std::string& kind);

    // The receiver is going away: a later video result is ignored. Does
    // nothing when another receiver is recorded.
    void forgetVideoReceiver(VideoReceiver* receiver);

    // The end of a rewarded video (showVediofinish lands here): tells the
    // recorded receiver, or is ignored (logged) when there is none.
    static void videoFinished(bool watched);
    // Where a host's video result goes before videoFinished: the router returns true
    // when it took the result to deliver later (the phone library hands results from
    // other threads to its game thread). Null: straight to videoFinished.
    using VideoResultRouter = bool (*)(bool watched);
    static void setVideoResultRouter(VideoResultRouter router);

private:
    ControllerBridage() = default;
    static ControllerBridage* _instance;
};
